; CRC-16/CCITT-FALSE (polynomial $1021, initial $FFFF) of "123456789",
; left in D and stored at $00. The check value is $29B1.
        .sect .text
start:  lds     #0x01ff
        ldd     #0xffff
        std     *0x00
        ldx     #msg
byte:   ldaa    0,x
        eora    *0x00
        staa    *0x00
        ldab    #8
        stab    *0x02
bit:    ldd     *0x00
        asld
        bcc     noxor
        eora    #0x10
        eorb    #0x21
noxor:  std     *0x00
        dec     0x0002
        bne     bit
        inx
        cpx     #msg+9
        bne     byte
        ldd     *0x00
        swi
msg:    .ascii  "123456789"
        .sect .vectors
        .org    0x3e
        .word   start
