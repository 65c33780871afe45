; A four-digit BCD counter in $00 (high digits) and $01, counted up 1234
; times with ADDA and DAA.
        .sect .text
start:  lds     #0x01ff
        ldd     #0
        std     *0x00
        ldx     #1234
count:  ldaa    *0x01
        adda    #1
        daa
        staa    *0x01
        ldaa    *0x00
        adca    #0
        daa
        staa    *0x00
        dex
        bne     count
        swi
        .sect .vectors
        .org    0x3e
        .word   start
