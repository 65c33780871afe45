* Constant tables of every kind.
        ORG  $C000
digits  FCC  '0123456789ABCDEF'
msg     FCC  /Hello, world/   greeting
        FCB  0
bytes   FCB  1,2,3,$FF,-1,'A,'B' letters
        DB   #$10,#$20,#%101
words   FDB  $1234,words,end_tab-bytes
        DW   #1,#$FFFF
zeros   BSZ  5
more    ZMB  3
filled  FILL $AA,4
long    FCB  $00,$01,$02,$03,$04,$05,$06,$07,$08,$09,$0A,$0B,$0C,$0D,$0E,$0F,$10,$11,$12,$13,$14,$15,$16,$17
ptrs    FDB  *,*+2,*+4,long,long,long,long,long,long,long,long,long,long,long,long,long,long,long
bigz    BSZ  40
text    FCC  "A long text that needs more than one FCC line of the translated source!"
        FCB  ' ,',',';
end_tab FCB  end_tab&$FF,end_tab/256
tab_len EQU  end_tab-digits
        FDB  tab_len
        END
