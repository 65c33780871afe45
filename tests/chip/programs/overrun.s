; SCI overrun: waits for a first byte, then does not read the receiver for
; 70 ms; A gets SCSR after the wait, B the data register.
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
        ldaa    #0x04           ; RE
        staa    SCCR2,x
        brclr   SCSR,x #0x20 .  ; the first byte is in
        ldy     #20000          ; 20000 x 7 cycles: 70 ms
delay:  dey
        bne     delay
        ldaa    SCSR,x
        ldab    SCDR,x
        swi
        .sect .vectors
        .org    0x3e
        .word   start
