; COP watchdog: the program services the COP ($55, $AA) for a while, then
; stops servicing it; the COP failure reset enters cop_reset, which leaves
; the count of serviced rounds in $00 and a mark in $01.
REGS   = 0x1000
COPRST = 0x3a
        .sect .text
start:  lds     #0x01ff
        clr     0x0000
        ldx     #REGS
        ldab    #5
serve:  ldy     #3000           ; 3000 x 7 cycles: well inside 32768
delay:  dey
        bne     delay
        ldaa    #0x55
        staa    COPRST,x
        ldaa    #0xaa
        staa    COPRST,x
        inc     0x0000
        decb
        bne     serve
hang:   bra     hang
cop_reset:
        ldaa    #0xc0
        staa    0x0001
        swi
        .sect .vectors
        .org    0x3a
        .word   cop_reset       ; $FFFA COP failure
        .org    0x3e
        .word   start
