                * Bit manipulation, indexing with Y, prebytes; lower case is ac
                cepted.
0000                     org  $B600
B600 18CE1000   init     ldy  #$1000
B604 181C030F            bset 3,y,#$0F
B608 181D04F0            bclr 4,y #$F0
B60C 181E0501FB poll     brset 5,y,#1,poll
B611 1325800D            brclr $25,#$80,done
B615 CDA300              cpd  <0,y
B618 CDEE02              ldx  <2,y
B61B 1AEF04              sty  <4,x
B61E 188CB600            cpy  #init
B622 3F         done     swi   what follows an inherent mnemonic is comment, up
                                to column 80
B623 B623B622            fdb  *,done
B627                     end
