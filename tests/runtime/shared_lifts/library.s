! Stand-ins for library routines that the shared rewrites replace: code of
! each descriptor's length (a routine that only returns, padded with NOPs)
! and the data words the rewrites read at fixed offsets from the routine.
! The driver at the start calls the routine whose address is in r14.
    .text
start:
    jsr     @r14
    nop
    sleep

    .macro  STUB length
    rts
    nop
    .rept   (\length - 4) / 2
    nop
    .endr
    .endm

    .org 0x100
readpads:                       ! 68 bytes, pad block address at +72
    STUB    68
    .long   0
    .long   0x06030000

    .org 0x200
loadfile:                       ! 122 bytes, variables at +128 and +132
    STUB    122
    .word   0
    .long   0
    .long   0x06031000
    .long   0x06031004

    .org 0x1000
sendcommand:                    ! 60 bytes; work area, buffer, status record
    STUB    60
    .org 0x1210
    .long   0x06032100
    .org 0x12E0
    .long   0x06033000
    .org 0x130C
    .fill   20, 1, 0x55
    .align  2
