; GNU as translation of dialect.asm (its expressions evaluated left to right,
; as as11 reads them: & is only AND, << and >> end the operand).
	.equ	BASE, 0xb600
	.equ	SIZE, 3
	.equ	LATER, 0x40
	.equ	LATE, LATER+2
	.org	BASE+0x100
start:	ldaa	#14
	ldab	#3
	oraa	#0xff
	ldx	#1
	ldd	#0x8000
	ldaa	#9
	anda	#0x3c
	ldaa	#0
	ldab	#15
	adda	#10
	ldaa	*0x20
	ldab	*0x21
	ldaa	LATE
	ldx	#0x1234
	ldaa	#0x20
	ldaa	0,x
	ldab	0,y
	ldaa	5,y
	stx	2,y
	ldy	0,x
	cpd	1,y
	ldaa	#1
	bset	*0x10,#0x01
1:	brclr	0,x,#0x02,1b
here:
there:	jmp	here
	jsr	there
	bra	start
	jsr	*0x20
	jsr	LATER
data:	.skip	6
	.skip	2
	.byte	here - 0xb700, 12, 12, 0xff
	ldaa	data+1
	ldaa	LATE
	ldaa	*LATER
