; SCI "hello": sends a text by polling TDRE, then waits for TC.
REGS  = 0x1000
BAUD  = 0x2b
SCCR2 = 0x2d
SCSR  = 0x2e
SCDR  = 0x2f
        .sect .text
start:  lds     #0x01ff
        ldx     #REGS
        ldaa    #0x30
        staa    BAUD,x
        ldaa    #0x08           ; TE
        staa    SCCR2,x
        ldy     #msg
send:   ldaa    0,y
        beq     done
        brclr   SCSR,x #0x80 .
        staa    SCDR,x
        iny
        bra     send
done:   brclr   SCSR,x #0x40 .
        swi
msg:    .asciz  "HELLO, WORLD\r\n"
        .sect .vectors
        .org    0x3e
        .word   start
