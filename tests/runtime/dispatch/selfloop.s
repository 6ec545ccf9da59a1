! A counted loop whose block branches to its own start, with loads and stores,
! then a multiply-accumulate; ends on SLEEP. Long enough to span many slices.
    .text
start:
    mov.l   .Ldata,r1
    mov.w   .Lcount,r3
.Lloop:
    mov.l   @r1,r2
    add     r3,r2
    mov.l   r2,@r1
    xor     r2,r4
    dt      r3
    bf      .Lloop
    mov.l   .Ldata,r5
    mov.l   .Ldata,r6
    clrmac
    mac.l   @r5+,@r6+
    sleep
    .align 2
.Ldata:  .long 0x06008000
.Lcount: .word 300
