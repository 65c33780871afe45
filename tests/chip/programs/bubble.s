; Bubble sort of 16 unsigned bytes copied to $0020-$002F.
N = 16
        .sect .text
start:  lds     #0x01ff
        ldx     #data
        ldy     #0x0020
copy:   ldaa    0,x
        staa    0,y
        inx
        iny
        cpx     #data+N
        bne     copy
pass:   clr     0x0010          ; swapped flag
        ldx     #0x0020
inner:  ldaa    0,x
        cmpa    1,x
        bls     inorder
        ldab    1,x
        stab    0,x
        staa    1,x
        inc     0x0010
inorder: inx
        cpx     #0x0020+N-1
        bne     inner
        tst     0x0010
        bne     pass
        swi
data:   .byte   0x93, 0x05, 0xff, 0x00, 0x42, 0x42, 0x80, 0x7f
        .byte   0x01, 0xc3, 0x10, 0x99, 0x3a, 0xee, 0x64, 0x02
        .sect .vectors
        .org    0x3e
        .word   start
