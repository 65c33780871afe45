; Counts A from 1 to 5 into $2100, then stops at `done` and spins.
        .text
        .globl start
start:  lds     #0x01ff
        ldaa    #0
loop:   inca
        staa    0x2100
        cmpa    #5
        bne     loop
done:   nop
spin:   bra     spin
