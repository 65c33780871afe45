; An illegal opcode ($41) after two loads; its vector leads to a handler
; that marks B and stops on SWI.
        .sect .text
start:  lds     #0x01ff
        ldaa    #0x01
        .byte   0x41
        ldaa    #0x02
        swi
trap:   ldab    #0x55
        swi
        .sect .vectors
        .org    0x38
        .word   trap
        .org    0x3e
        .word   start
