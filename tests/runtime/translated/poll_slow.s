! A polling loop of the second shape on the SMPC status flag, a hardware
! register reached through the slow path: it runs pass by pass until the test
! stops it.
    .text
start:
    mov.l   .Lsf,r1
.Lpoll:
    mov.b   @r1,r0
    and     #0x80,r0
    cmp/eq  #0,r0
    bt      .Lpoll
    sleep
    .align 2
.Lsf:    .long 0x20100063
