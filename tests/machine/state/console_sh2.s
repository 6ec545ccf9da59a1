! A console at work, for the save-state tests: both processors, SCU DMA on
! three channels, both SCU timers, blanking and DMA-end interrupts, the
! slave's input capture and divider, and the 68000 started by the SMPC after
! its program has been copied into sound RAM by DMA.
!
! Master at 0x06004000. The test places the 68000 program at 0x06020000.
!   1. SMPC slave on (0x02).
!   2. The setup table: its vectors; DMA level 0 copies the 68000 program to
!      sound RAM at once; level 1 copies its random words to low work RAM at
!      every V-blank in, level 2 to VDP2 VRAM at every timer-0 match (both
!      keep their final destination, so each transfer lands further on);
!      timer 0 matches on line 100, timer 1 fires on that line only; IMS.
!   3. SMPC sound on (0x06), interrupts on, then random words for ever.
! Its handlers count V-blank in, timer 0, timer 1 and the three DMA ends in
! the words at 0x06000800-0x06000814 and write IMS again (acceptance masks
! every internal source); the V-blank handler also pings the slave's input
! capture.
!
! Slave at 0x06004400 (the reset vector points there): counts H-blank in,
! V-blank out, V-blank in and input captures in 0x06000820-0x0600082C, and
! between them puts random numbers through the divider into low work RAM.

        .include "sh2_start.inc"
        .equ    IMS_VALUE, 0xB1E6       ! V-blank in, timers 0 and 1, DMA ends 0-2

        .text
start:
        SET_VBR 0x06000000
        bsr     smpc_command
        mov     #0x02, r4               ! slave on
        WRITE_PAIRS m_setup, m_setup_end
        bsr     smpc_command
        mov     #0x06, r4               ! sound on
        SET_SR  0
        mov.l   m_buffer, r8
        mov.l   m_multiplier, r9
        mov.l   m_increment, r10
        mov     #0, r11
        mov     #1, r12
m_loop: mul.l   r9, r12
        sts     macl, r12
        add     r10, r12
        mov     r11, r0
        and     #0x3C, r0
        mov.l   r12, @(r0, r8)
        bra     m_loop
        add     #4, r11

        SMPC_COMMAND_ROUTINE

h_vblank:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   v_capture, r0
        mov.w   r1, @r0                 ! the slave's input capture
        mov.l   v_count, r0
        mov.l   @r0, r1
        add     #1, r1
        mov.l   r1, @r0
        mov.l   v_ims, r0
        mov.l   v_ims_value, r1
        mov.l   r1, @r0
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align  2
v_capture:      .long   0x21000000
v_count:        .long   0x06000800
v_ims:          .long   0x25FE00A0
v_ims_value:    .long   IMS_VALUE
m_buffer:       .long   0x06030000
m_multiplier:   .long   1103515245
m_increment:    .long   12345

h_timer0:       COUNTING_HANDLER_IMS 0x06000804, IMS_VALUE
h_timer1:       COUNTING_HANDLER_IMS 0x06000808, IMS_VALUE
h_dma0:         COUNTING_HANDLER_IMS 0x0600080C, IMS_VALUE
h_dma1:         COUNTING_HANDLER_IMS 0x06000810, IMS_VALUE
h_dma2:         COUNTING_HANDLER_IMS 0x06000814, IMS_VALUE

        .align  2
! (address, value) pairs, written in order.
m_setup:
        VECTOR  0x06000000, 0x40, h_vblank      ! V-blank in
        VECTOR  0x06000000, 0x43, h_timer0
        VECTOR  0x06000000, 0x44, h_timer1
        VECTOR  0x06000000, 0x49, h_dma2        ! level-2 DMA end
        VECTOR  0x06000000, 0x4A, h_dma1
        VECTOR  0x06000000, 0x4B, h_dma0
        .long   0x25FE0000, 0x06020000  ! D0R: the 68000 program
        .long   0x25FE0004, 0x05A00000  ! D0W: sound RAM
        .long   0x25FE0008, 0x00000800  ! D0C
        .long   0x25FE000C, 0x00000101  ! D0AD: read +4, write +2
        .long   0x25FE0014, 0x00000007  ! D0MD: direct, started by DnEN
        .long   0x25FE0010, 0x00000101  ! D0EN: enable and start
        .long   0x25FE0020, 0x06030000  ! D1R: the random words
        .long   0x25FE0024, 0x00200000  ! D1W: low work RAM
        .long   0x25FE0028, 0x00000040  ! D1C
        .long   0x25FE002C, 0x00000102  ! D1AD: read +4, write +4
        .long   0x25FE0034, 0x00000100  ! D1MD: keep the destination, V-blank in
        .long   0x25FE0030, 0x00000100  ! D1EN
        .long   0x25FE0040, 0x06030020  ! D2R
        .long   0x25FE0044, 0x05E00000  ! D2W: VDP2 VRAM
        .long   0x25FE0048, 0x00000020  ! D2C
        .long   0x25FE004C, 0x00000101  ! D2AD: read +4, write +2
        .long   0x25FE0054, 0x00000103  ! D2MD: keep the destination, timer 0
        .long   0x25FE0050, 0x00000100  ! D2EN
        .long   0x25FE0090, 100         ! T0C: line 100
        .long   0x25FE0094, 0x40        ! T1S
        .long   0x25FE0098, 0x00000101  ! T1MD: count; timer 1 on the timer-0 line only
        .long   0x25FE00A0, IMS_VALUE
m_setup_end:

        .org    0x400
slave:
        SET_VBR 0x06000400
        WRITE_PAIRS s_setup, s_setup_end
        mov.l   s_iprb, r1
        mov     #0x0A, r0               ! input capture at level 10
        mov.b   r0, @r1
        mov.l   s_vcrc, r1
        mov.w   s_vcrc_value, r0
        mov.w   r0, @r1
        mov.l   s_tier, r1
        mov     #0x81, r0
        mov.b   r0, @r1
        SET_SR  0
        mov.l   s_buffer, r8
        mov.l   s_divider, r9
        mov.l   s_multiplier, r10
        mov     #0, r11
        mov     #1, r12
        mov     #100, r13
s_loop: mul.l   r10, r12
        sts     macl, r12
        add     #1, r12
        mov.l   r13, @r9                ! DVSR
        mov.l   r12, @(4, r9)           ! DVDNT: a 32-bit division
        mov.l   @(4, r9), r3
        mov     r11, r0
        and     #0x3C, r0
        mov.l   r3, @(r0, r8)
        bra     s_loop
        add     #4, r11

s_capture:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   s_ftcsr, r1
        mov.b   @r1, r0
        and     #0x7F, r0
        mov.b   r0, @r1
        mov.l   s_captures, r0
        mov.l   @r0, r1
        add     #1, r1
        mov.l   r1, @r0
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align  2
s_vcrc_value:   .word   0x6000
        .align  2
s_iprb:         .long   0xFFFFFE60
s_vcrc:         .long   0xFFFFFE66
s_tier:         .long   0xFFFFFE10
s_ftcsr:        .long   0xFFFFFE11
s_captures:     .long   0x0600082C
s_buffer:       .long   0x20280000
s_divider:      .long   0xFFFFFF00
s_multiplier:   .long   69069

s_hblank:       COUNTING_HANDLER 0x06000820
s_vblank_out:   COUNTING_HANDLER 0x06000824
s_vblank_in:    COUNTING_HANDLER 0x06000828

        .align  2
s_setup:
        VECTOR  0x06000400, 0x41, s_hblank      ! H-blank in
        VECTOR  0x06000400, 0x42, s_vblank_out
        VECTOR  0x06000400, 0x43, s_vblank_in
        VECTOR  0x06000400, 0x60, s_capture     ! input capture
s_setup_end:
