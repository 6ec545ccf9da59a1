! Master at 0x06004000: copies the sound driver (r4 bytes at 0x06010000) into
! sound RAM through the bus, starts the 68000 with the SMPC sound-on command
! (0x06) and sleeps.
        .text
start:
        mov.l   source, r1
        mov.l   sound_ram, r2
copy:   mov.w   @r1+, r0
        mov.w   r0, @r2
        add     #2, r2
        add     #-2, r4
        cmp/pl  r4
        bt      copy
        mov.l   comreg, r1
        mov     #6, r0
        mov.b   r0, @r1
idle:   sleep
        bra     idle
        nop

        .align  2
source:         .long   0x06010000
sound_ram:      .long   0x25A00000
comreg:         .long   0x2010001F
