; SCI echo: every byte received is sent back; $04 ends the program (SWI
; once the transmitter is idle).
REGS  = 0x1000
BAUD  = 0x2b
SCCR2 = 0x2d
SCSR  = 0x2e
SCDR  = 0x2f
        .sect .text
start:  lds     #0x01ff
        ldx     #REGS
        ldaa    #0x30           ; 9600 baud
        staa    BAUD,x
        ldaa    #0x0c           ; TE RE
        staa    SCCR2,x
wait:   brclr   SCSR,x #0x20 .  ; RDRF
        ldab    SCDR,x
        cmpb    #0x04
        beq     done
        brclr   SCSR,x #0x80 .  ; TDRE
        stab    SCDR,x
        bra     wait
done:   brclr   SCSR,x #0x40 .  ; TC
        swi
        .sect .vectors
        .org    0x3e
        .word   start
