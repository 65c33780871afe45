; 16-bit unsigned division by shift and subtract, checked against IDIV:
; quotient and remainder of $FFFE / $0009 at $00/$02, IDIV's at $04/$06.
DIVIDEND = 0xfffe
DIVISOR  = 0x0009
        .sect .text
start:  lds     #0x01ff
        ldd     #DIVIDEND
        std     *0x00           ; becomes the quotient
        clr     0x0002          ; remainder
        clr     0x0003
        ldab    #16
        stab    *0x08           ; bit count
next:   asl     0x0001          ; remainder:quotient << 1
        rol     0x0000
        rol     0x0003
        rol     0x0002
        ldd     *0x02
        subd    #DIVISOR
        bcs     nofit
        std     *0x02
        inc     0x0001          ; quotient bit 1
nofit:  dec     0x0008
        bne     next
        ldd     #DIVIDEND
        ldx     #DIVISOR
        idiv
        stx     *0x04
        std     *0x06
        swi
        .sect .vectors
        .org    0x3e
        .word   start
