; GNU as translation of as11.asm, with the values as11 gives.
	.equ	HI, 0x20
	.equ	Count, 5
	.equ	abc, 1
	.equ	ABC, 2
	.equ	LINK2, 0x40
	.equ	LINK1, LINK2+1
	.equ	CHAIN, LINK1+1
	.org	0xc000
start:	ldaa	#1
	ldab	#2
	staa	*0x10
	stab	0,x
	oraa	#3
	orab	#4
	ldd	#0x1234
	std	0x1000
	cpd	#6
	cpx	#7
	cpy	1,y
	ldab	0,x
	staa	2,y
	ldaa	#0x20
	ldab	#0x20
	ldaa	#6
	ldaa	#5
	ldab	*5
	ldaa	#3
	ldaa	#10
	ldaa	#0x0f
	ldaa	#14
	ldaa	#0
	ldaa	#3
	ldaa	#0x42
next:	ldaa	#1
	bra	next
	.byte	0,1,5
	.byte	1,0,2
	.word	start,next
	.byte	0x23,0xff
	nop
	.ascii	"AB"
	.org	0xfffe
	.word	start
