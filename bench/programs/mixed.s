; A long-running mixed program for the interpreter benchmark: 8- and 16-bit
; arithmetic, direct, extended and indexed (X and Y) operands, a subroutine,
; MUL and IDIV, bit tests, and a real-time interrupt every 8192 E-cycles.
        .sect .text
start:  lds     #0x01ff
        ldaa    #0x40
        staa    0x1024          ; TMSK2: RTII
        cli
outer:  ldy     #0x0040
        ldx     #0x0080
inner:  ldaa    0,x
        adda    #3
        staa    0,x
        ldab    0,y
        mul
        addd    *0x10
        std     *0x10
        bsr     sub
        brclr   0,x #0x01 skip
        com     1,y
skip:   inx
        dey
        bne     inner
        ldd     *0x10
        ldx     #7
        idiv
        stx     *0x12
        bra     outer
sub:    pshx
        ldx     *0x12
        inx
        stx     *0x12
        pulx
        rts
rti:    ldaa    #0x40
        staa    0x1025          ; TFLG2: clear RTIF
        inc     *0x14
        rti
        .sect .vectors
        .word   rti             ; $FFF0 real-time interrupt
        .skip   12
        .word   start           ; $FFFE reset
