                * BLINK: toggles port A bit 6 every 50 ms on a 68HC11 evaluatio
                n board.
                * Exercises EQU, forward references, FCB/FDB/FCC, RMB and sever
                al ORG blocks.
     1000       REGS     EQU  $1000
     0000       PORTA    EQU  $00
     0016       TOC1     EQU  $16
     0023       TFLG1    EQU  $23
     0032       COUNT    EQU  50
                *
0000                     ORG  $0000
0000            TICKS    RMB  1
0001            FLAGS    RMB  2
                *
0003                     ORG  $F800
F800 8E00FF     START    LDS  #$00FF
F803 CE1000              LDX  #REGS
F806 7F0000              CLR  TICKS
F809 BDF825     MAIN     JSR  WAIT
F80C A600                LDAA <PORTA,X
F80E 8840                EORA #%01000000
F810 A700                STAA <PORTA,X
F812 7C0000              INC  TICKS
F815 F60000              LDAB TICKS
F818 C132                CMPB #COUNT
F81A 26ED                BNE  MAIN
F81C 7F0000              CLR  TICKS
F81F 18CEF82D            LDY  #MSG
F823 20E4                BRA  MAIN
                *
F825 1C2380     WAIT     BSET TFLG1,X,#$80
F828 1F2380FC   WLOOP    BRCLR TFLG1,X,#$80,WLOOP
F82C 39                  RTS
                *
F82D 424C494E4B MSG      FCC  "BLINK V1"
F835 0D0A00              FCB  13,10,0
F838 F800F825F8 TABLE    FDB  START,WAIT,MSG+2
                *
F83E                     ORG  $FFFE
FFFE F800                FDB  START
0000                     END
