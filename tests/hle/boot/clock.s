! Clock change to the 352-dot clock and back, through [0x06000320]; each
! return is counted at 0x06010020.
        .text
        mov.l   clock, r8
        mov.l   @r8, r8
        mov.l   count, r9
        mov     #1, r4
        jsr     @r8
        nop
        mov.l   @r9, r1
        add     #1, r1
        mov.l   r1, @r9
        mov     #0, r4
        jsr     @r8
        nop
        mov.l   @r9, r1
        add     #1, r1
        mov.l   r1, @r9
idle:   bra     idle
        nop
        .align  2
clock:  .long   0x06000320
count:  .long   0x06010020
