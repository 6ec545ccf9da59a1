! The demo disc's program, loaded at 0x06004000 by the start-up code.
!
! Sets a 320 x 224 picture through VDP2 (a back-screen colour and NBG0, a
! 256-colour bitmap with one band drawn in colour RAM entry 1), gives VDP1 a
! command list every frame (system clip, local coordinates, a Gouraud-shaded
! square and a 16 x 16 textured sprite), reads the pads through the SMPC at
! every V-blank and moves the sprite with the D-pad, and starts the 68000 on a
! program that keys one slot looping a 440 Hz wave.
!
! The frame count is the long at 0x060F0000, the sprite's X and Y the words
! after it.
        .include "sh2_start.inc"

        .equ    COUNTER, 0x060F0000
        .equ    SPRITE, 0x060F0004

        .text
start:
        mov.l   k_stack, r15

        ! Sound: the 68000 off, its program into sound RAM, on again.
        bsr     smpc_command
        mov     #0x07, r4
        mov.l   k_sound, r1
        mov.l   k_sound_end, r2
        mov.l   k_sound_ram, r3
1:      mov.w   @r1+, r0
        mov.w   r0, @r3
        cmp/hs  r2, r1
        bf/s    1b
        add     #2, r3
        bsr     smpc_command
        mov     #0x06, r4

        ! Registers, colours and tables.
        ! (No PC-relative load in a delay slot: there it reads relative to the target.)
        mov.l   k_setup, r1
        mov.l   k_setup_end, r2
        bsr     write_words
        nop

        ! The sprite's texture: 16 x 16 yellow dots.
        mov.l   k_texture, r1
        mov.l   k_yellow, r0
        mov.w   k_texture_words, r2
2:      mov.w   r0, @r1
        dt      r2
        bf/s    2b
        add     #2, r1

        ! NBG0's band: bitmap rows 16 to 31 (512 bytes each) in colour 1.
        mov.l   k_band, r1
        mov.l   k_band_fill, r0
        mov.w   k_band_longs, r2
3:      mov.l   r0, @r1
        dt      r2
        bf/s    3b
        add     #4, r1

        ! Display on.
        mov.l   k_tvmd, r1
        mov.w   k_tvmd_on, r0
        mov.w   r0, @r1

frame:
        ! Wait for the end of a V-blank, then for the next one to begin.
        mov.l   k_tvstat, r1
4:      mov.w   @r1, r0
        tst     #8, r0
        bf      4b
5:      mov.w   @r1, r0
        tst     #8, r0
        bt      5b

        mov.l   k_counter, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1

        bsr     read_pad
        nop

        ! The D-pad moves the sprite one dot a frame.
        mov.l   k_sprite, r5
        mov.w   @r5, r6
        mov.w   @(2, r5), r0
        mov     r0, r7
        mov     r8, r0
        tst     #0x80, r0
        bt      6f
        add     #1, r6
6:      tst     #0x40, r0
        bt      7f
        add     #-1, r6
7:      tst     #0x20, r0
        bt      8f
        add     #1, r7
8:      tst     #0x10, r0
        bt      9f
        add     #-1, r7
9:      mov.w   r6, @r5
        mov     r7, r0
        mov.w   r0, @(2, r5)

        ! This frame's command list, with the sprite where it now is.
        mov.l   k_list, r1
        mov.l   k_list_end, r2
        mov.l   k_vdp1_vram, r3
10:     mov.l   @r1+, r0
        mov.l   r0, @r3
        cmp/hs  r2, r1
        bf/s    10b
        add     #4, r3
        mov.l   k_sprite_xy, r3
        mov.w   r6, @r3
        add     #2, r3
        mov.w   r7, @r3
        bra     frame
        nop

        .align  2
k_stack:        .long   0x060EFFF0
k_sound:        .long   sound_program
k_sound_end:    .long   sound_program_end
k_sound_ram:    .long   0x25A00000
k_setup:        .long   setup
k_setup_end:    .long   setup_end
k_texture:      .long   0x25C02000
k_yellow:       .long   0x000083FF
k_band:         .long   0x25E00000 + 16 * 512
k_band_fill:    .long   0x01010101
k_tvmd:         .long   0x25F80000
k_tvstat:       .long   0x25F80004
k_counter:      .long   COUNTER
k_sprite:       .long   SPRITE
k_list:         .long   command_list
k_list_end:     .long   command_list_end
k_vdp1_vram:    .long   0x25C00000
k_sprite_xy:    .long   0x25C00000 + 3 * 32 + 0x0C
k_texture_words: .short 256
k_band_longs:   .short  16 * 512 / 4
k_tvmd_on:      .short  0x8000          ! display on, 320 x 224

! Reads pad 1 through the SMPC's peripheral report: r8 = the pressed bits of
! the report's first button byte (Right 0x80, Left 0x40, Down 0x20, Up 0x10).
        .align  2
read_pad:
        sts.l   pr, @-r15
        mov.l   k_ireg0, r1
        mov     #0x00, r0
        mov.b   r0, @r1                 ! IREG0: no status report
        mov     #0x08, r0
        mov.b   r0, @(2, r1)            ! IREG1: peripheral report, 15-byte mode
        mov     #-16, r0
        mov.b   r0, @(4, r1)            ! IREG2: 0xF0
        bsr     smpc_command
        mov     #0x10, r4
        mov.l   k_oreg2, r1
        mov.b   @r1, r0
        not     r0, r0
        extu.b  r0, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
k_ireg0:        .long   0x20100001
k_oreg2:        .long   0x20100025

! Stores each (address, 16-bit value) pair of the table at r1 up to r2.
write_words:
        mov.l   @r1+, r3
        mov.l   @r1+, r0
        mov.w   r0, @r3
        cmp/hs  r2, r1
        bf      write_words
        rts
        nop

        SMPC_COMMAND_ROUTINE

        .align  2
setup:
        .long   0x060F0000, 0, 0x060F0002, 0    ! frame count
        .long   0x060F0004, 200, 0x060F0006, 100 ! sprite X, Y
        ! VDP1: draw at every frame change, erase to transparent over 320 x 224.
        .long   0x25D00000, 0x0000, 0x25D00002, 0x0000, 0x25D00004, 0x0002
        .long   0x25D00006, 0x0000, 0x25D00008, 0x0000, 0x25D0000A, 0x50DF
        ! VDP1: the square's Gouraud table (red, green, blue and plain corners).
        .long   0x25C01000, 0x421F, 0x25C01002, 0x43F0, 0x25C01004, 0x7E10, 0x25C01006, 0x4210
        ! VDP2: bank A0's eight slots read NBG0's bitmap, the other banks rest.
        .long   0x25F80010, 0x4444, 0x25F80012, 0x4444, 0x25F80014, 0xFFFF, 0x25F80016, 0xFFFF
        .long   0x25F80018, 0xFFFF, 0x25F8001A, 0xFFFF, 0x25F8001C, 0xFFFF, 0x25F8001E, 0xFFFF
        .long   0x25F80020, 0x0001              ! BGON: NBG0
        .long   0x25F80028, 0x0012              ! CHCTLA: 256 colours, bitmap 512 x 256
        .long   0x25F8002C, 0x0000, 0x25F8003C, 0x0000
        .long   0x25F80078, 0x0001, 0x25F8007C, 0x0001 ! NBG0 scale 1
        .long   0x25F800AC, 0x0003, 0x25F800AE, 0xFFFF ! back screen at VRAM 0x7FFFE
        .long   0x25F800E0, 0x0020              ! SPCTL: palette and RGB sprites
        .long   0x25F800F0, 0x0606, 0x25F800F2, 0x0606, 0x25F800F4, 0x0606, 0x25F800F6, 0x0606
        .long   0x25F800F8, 0x0003              ! NBG0 priority 3
        .long   0x25E7FFFE, 0x4000              ! back colour: blue
        .long   0x25F00002, 0x03E0              ! colour 1: green
setup_end:

! The VDP1 command list: 16 words per command.
command_list:
        .short  0x0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223, 0, 0, 0, 0         ! system clip
        .short  0x000A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0               ! local coordinates 0, 0
        .short  0x0004, 0, 0x00C4, 0xC210, 0, 0, 40, 40, 140, 40, 140, 140, 40, 140, 0x0200, 0 ! Gouraud square
        .short  0x0000, 0, 0x00E8, 0, 0x0400, 0x0210, 200, 100, 0, 0, 0, 0, 0, 0, 0, 0 ! 16 x 16 RGB sprite
        .short  0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0               ! end
command_list_end:

        .align  2
sound_program:
        .incbin "sound.bin"
        .align  2
sound_program_end:
