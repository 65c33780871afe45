; Multiply-accumulate: the sum of A[i] x B[i] over eight byte pairs, as a
; 24-bit number in $0000-$0002 (high byte first).
        .sect .text
start:  lds     #0x01ff
        clr     0x0000
        ldd     #0
        std     *0x01
        ldx     #va
        ldy     #vb
loop:   ldaa    0,x
        ldab    0,y
        mul
        addd    *0x01
        std     *0x01
        bcc     nocarry
        inc     0x0000
nocarry: inx
        iny
        cpx     #va+8
        bne     loop
        swi
va:     .byte   255, 200, 3, 4, 250, 6, 7, 128
vb:     .byte   255, 201, 30, 40, 251, 60, 70, 2
        .sect .vectors
        .org    0x3e
        .word   start
