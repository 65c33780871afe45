; What the freeware assembler reads its own way, case by case: END that
; ends nothing, its other mnemonics, blanks after commas, the reading of
; its operators, labels that differ only in case.
HI      equ     $20
Count   equ     5
abc     equ     1
ABC     equ     2
CHAIN   equ     LINK1+1         an EQU chain on later labels
LINK1   equ     LINK2+1
LINK2   equ     $40
        org     $C000
start:  lda     #1              the other names of LDAA and its kin
        ldb     #2
        sta     $10
        stb     0,x
        ora     #3
        orb     #4
        ldad    #$1234
        stad    $1000
        cmpd    #6
        cmpx    #7
        cmpy    1,y
        ldab    0, x            a blank before the index register
        staa    2,  y
        ldaa    #HI<<2          as11 stops reading at <<
        ldab    #HI>>1          and at >>
        ldaa    #Count+#1       a # inside the operand is skipped
        ldaa    #COUNT          the one definition in other case
        ldab    count
        ldaa    #abc+ABC        two spellings stay two labels
        ldaa    #!10            decimal
        ldaa    #~$F0
        ldaa    #2*(3+4)
        ldaa    #&10            & is AND only: 0 & 10
        ldaa    #1+ 2           a blank after an operator is skipped
        ldaa    #CHAIN
next:   ldaa    #1;no blank before this comment
; a comment line
        bra     next ; back
        fcb     0, 1,  5        blanks after the commas
        fcb     1,,2            an empty item is 0
        fdb     start, next
        fcb     $123,-1         values cut to a byte, as as11 cuts them
        nop;a comment right after the mnemonic
        fcc     "AB",0          as11 reads the string only
        end
* END assembles nothing and ends nothing: the vector below is assembled
        org     $FFFE
        fdb     start
