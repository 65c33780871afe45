; Interrupt-driven counter: output compare 2 every 1000 timer ticks
; increments $0000; the main loop waits (WAI) until ten have happened.
REGS  = 0x1000
TOC2  = 0x18
TMSK1 = 0x22
TFLG1 = 0x23
TCNT  = 0x0e
        .sect .text
start:  lds     #0x01ff
        clr     0x0000
        ldx     #REGS
        ldd     TCNT,x
        addd    #1000
        std     TOC2,x
        ldaa    #0x40
        staa    TFLG1,x         ; clear OC2F
        staa    TMSK1,x         ; enable OC2I
        cli
wait:   wai
        ldaa    0x0000
        cmpa    #10
        bne     wait
        sei
        swi
oc2:    ldx     #REGS
        ldd     TOC2,x
        addd    #1000
        std     TOC2,x
        ldaa    #0x40
        staa    TFLG1,x
        inc     0x0000
        rti
        .sect .vectors
        .org    0x26
        .word   oc2             ; $FFE6 output compare 2
        .org    0x3e
        .word   start
