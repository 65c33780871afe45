; A trace monitor of the evaluation boards' kind, written for the wire
; test: OC5 drives PA3, which the board wires to XIRQ. Each trace arms OC5
; to clear PA3 a fixed delay after its TCNT read and returns into the
; program with RTI; the XIRQ that follows one instruction later records
; the program's PC, sets PA3 high again and traces the next instruction.
; After four traces it stops on SWI. $004E holds the program's address,
; $0050-$0057 the four PCs the traces ended at.
count   = 0x40
upc     = 0x42
        .sect .text
start:  lds     #0x01ff
        ldx     #0x1000
        bsr     pa3hi
        clr     count
        ldy     #user
        sty     upc
        sty     0x4e
        tpa
        anda    #0xbf           ; X clear: XIRQ reaches the CPU
        tap
next:   ldy     upc             ; an RTI frame: PC Y X A B CCR
        pshy
        pshy
        pshy
        psha
        psha
        ldaa    #0x90           ; S and I set, X clear
        psha
        ldd     0x100e          ; TCNT
        addd    #22
        std     0x101e          ; TI4O5: the compare clears PA3
        rti
xirq:   tsx
        ldd     7,x             ; where the program is after one instruction
        std     upc
        ldab    count
        aslb
        ldx     #0x50
        abx
        ldd     upc
        std     0,x
        inc     count
        ldx     #0x1000
        bsr     pa3hi           ; XIRQ released
        lds     #0x01ff         ; the frame dropped
        ldaa    count
        cmpa    #4
        bne     next
        swi
pa3hi:  ldaa    #0x03           ; OM5:OL5 set on compare
        staa    0x20,x
        ldaa    #0x08           ; FOC5: PA3 high now
        staa    0x0b,x
        ldaa    #0x02           ; then clear on compare
        staa    0x20,x
        rts
user:   ldaa    #1
        ldx     #0x1234
        mul
        std     0x60
        bra     user
        .sect .vectors
        .org    0x34
        .word   xirq
        .org    0x3e
        .word   start
