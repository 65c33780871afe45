* A small serial monitor for a 68HC11 in expanded mode.
* It echoes what it receives and answers "?" with a prompt.
        nam     minimon
        ttl     Minimal monitor
        opt     l,c

REGS    equ     $1000           register block
BAUD    equ     $2B
SCCR1   equ     $2C
SCCR2   equ     $2D
SCSR    equ     $2E
SCDR    equ     $2F
TDRE    equ     %10000000       transmit register empty
RDRF    equ     @40             receive register full ($20)
CR      equ     !13
LF      equ     10
ram_top equ     $00FF

; Variables in internal RAM, direct page.
        org     $0000
count   rmb     1
last_ch rmb     1
BUFLEN  equ     16
buffer  rmb     BUFLEN

        org     $E000
start:  lds     #ram_top
        ldx     #REGS
        ldaa    #$30            9600 baud at 8 MHz
        staa    BAUD,x
        clr     SCCR1,x
        ldaa    #$0C            transmitter and receiver on
        staa    SCCR2,x
        clr     count
        ldy     #banner
        bsr     puts
loop    bsr     getc
        staa    last_ch
        inc     count
        cmpa    #'?'
        bne     echo
        ldy     #prompt
        bsr     puts
        bra     loop
echo    bsr     putc
        ldaa    count
        anda    #$0F
        bne     loop
        ldaa    #CR
        bsr     putc
        ldaa    #LF
        bsr     putc
        bra     loop

* Sends the zero-ended text at Y.
puts    ldaa    0,y
        beq     puts9
        bsr     putc
        iny
        bra     puts
puts9   rts

putc    brclr   SCSR,x TDRE putc   wait for room
        staa    SCDR,x
        rts

getc    brclr   SCSR,x,#RDRF,getc
        ldaa    SCDR,x
        rts

banner  fcc     "MINIMON 1.0"
        fcb     CR,LF,0
prompt  fcb     CR,LF,'>',' ',0
        end     start
