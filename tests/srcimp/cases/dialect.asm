; The rest of the dialect: constants, operators, names, forward EQU,
; ORG and RMB expressions, long lines, tabs, and no END at the end.
	opt	nol
	page
	spc	1
	list
BASE	equ	$B600
SIZE	equ	3
Loop	equ	&100		& is AND only: 0 & 100
LOOP	equ	@17
loop	equ	%1010
very_long_label_name	equ	$20
very_long_label_other	equ	$21
LATE	equ	LATER+2		defined from a label further on
	org	BASE+$100
start	ldaa	#(3+4)*2	parentheses
	ldab	#10/3
	oraa	#$F0|$0F
	ldx	#1<<12		as11 stops at <<: 1
	ldd	#$8000>>4		and at >>: $8000
	ldaa	#1+2*3		left to right: 9
	anda	#$FF&$3C
	ldaa	#Loop
	ldab	#LOOP
	adda	#loop
	ldaa	very_long_label_name
	ldab	very_long_label_other
	ldaa	LATE		defined before by EQU, value not known in pass 1: extended
	ldx	#$0001234
	ldaa	#' '
	ldaa	,x
	ldab	,y
	ldaa	5,y
	stx	2,y
	ldy	0,x
	cpd	1,y
	ldaa	#1 ; an inline comment
	bset	$10,#$01 one blank before this comment
	brclr	0,x,#$02,* ends
here
there:		; a label-only line with a comment
	jmp	here
	jsr	there
	bra	start
	jsr	$0020
	jsr	LATER
data	rmb	SIZE*2
	ds	2
	fcb	here&$FF,SIZE*4,(SIZE+1)*3,~0
	ldaa	data+1			a comment long enough to reach past the eightieth column of the line
LATER	equ	$40
	ldaa	LATE
	ldaa	LATER
