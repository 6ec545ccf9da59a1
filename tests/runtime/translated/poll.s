! A delay loop of many passes, then a polling loop on a high work RAM word
! whose bit never changes: it runs until the test stops it.
    .text
start:
    mov.l   .Lword,r1
    mov.l   .Lcount,r2
.Ldelay:
    dt      r2
    bf      .Ldelay
.Lpoll:
    mov.w   @r1,r0
    tst     #1,r0
    bt      .Lpoll
    sleep
    .align 2
.Lword:  .long .Ldata
.Lcount: .long 5000
.Ldata:  .word 0x0000
