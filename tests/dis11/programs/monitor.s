; A small ROM monitor written for the disassembler's round trip: a command
; loop on the SCI with a jump table, subroutines reached by JSR and BSR,
; bit tests, both index registers, the $1A and $CD pages, text and tables,
; and the interrupt vectors.
REGS  = 0x1000
BAUD  = 0x2b
SCCR2 = 0x2d
SCSR  = 0x2e
SCDR  = 0x2f
        .sect .text
start:  lds     #0x01ff
        ldx     #REGS
        ldaa    #0x30
        staa    BAUD,x
        ldaa    #0x0c
        staa    SCCR2,x
        ldy     #banner
        jsr     puts
loop:   bsr     getc
        cmpa    #'D'
        beq     dump
        cmpa    #'G'
        bne     notgo
        ldx     table+2
        jmp     0,x
notgo:  suba    #'0'
        cmpa    #3
        bhs     loop
        asla
        ldy     #table
        aby
        ldx     0,y
        jmp     0,x
dump:   ldy     #0x0000
dloop:  ldaa    0,y
        jsr     hex
        iny
        cpy     #0x0010
        bne     dloop
        ldd     #0x1234
        cpd     count
        std     count
        ldx     count
        cpx     #0x4000
        brset   SCSR,x #0x20 dump
        bclr    SCCR2,x #0x04
        bset    SCCR2,x #0x04
        ldy     #REGS
        brclr   SCSR,y #0x80 .
        bset    SCCR2,y #0x08
        ldx     #count
        cpy     0,x
        ldy     0,x
        sty     count
        bra     loop
getc:   ldx     #REGS
gwait:  brclr   SCSR,x #0x20 gwait
        ldaa    SCDR,x
        rts
putc:   ldx     #REGS
pwait:  brclr   SCSR,x #0x80 pwait
        staa    SCDR,x
        rts
puts:   ldaa    0,y
        beq     pdone
        bsr     putc
        iny
        bra     puts
pdone:  rts
hex:    psha
        lsra
        lsra
        lsra
        lsra
        bsr     nib
        pula
nib:    anda    #0x0f
        adda    #'0'
        cmpa    #'9'
        bls     putc
        adda    #7
        bra     putc
tick:   ldx     #REGS
        ldaa    #0x80
        staa    0x25,x
        inc     count+1
        rti
idle:   wai
        rti
banner: .asciz  "Mon11 ready; type D, G or 0-2 'quoted'\r\n"
table:  .word   loop, start, dump
count:  .word   0
        .byte   0xff, 0x00, 0x7e, 0x39
        .sect .vectors
        .org    0x1e
        .word   tick
        .org    0x32
        .word   idle
        .org    0x34
        .word   idle
        .org    0x3e
        .word   start
