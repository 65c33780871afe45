                * Errors found in both passes: pass 1 reports what is wrong in 
                the text,
                * pass 2 what is wrong in the values.
0000                     ORG  $E000
E000 86FF       BEGIN    LDAA #$1FF
E002 F6????              LDAB DATA
E005 