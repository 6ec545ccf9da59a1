! Master at 0x06004000: copies the sound driver (r4 bytes at 0x06010000) into
! sound RAM through the bus, starts the 68000 with the SMPC sound-on command
! (0x06) and sleeps.
        .include "sh2_start.inc"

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
        bsr     smpc_command
        mov     #6, r4                  ! sound on
idle:   sleep
        bra     idle
        nop

        .align  2
source:         .long   0x06010000
sound_ram:      .long   0x25A00000

        SMPC_COMMAND_ROUTINE
