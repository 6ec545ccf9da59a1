! Start-up program for the boot tests, loaded at 0x06004000. It writes a
! marker, installs a V-blank-in handler and unmasks it through the BIOS's
! function table, then keeps a save through the backup library: init, write,
! read back and compare. The handler counts frames and copies the stack frame
! the BIOS's interrupt entry built.
        .text
start:
        mov.l   marker_addr, r1
        mov.l   marker, r2
        mov.l   r2, @r1
        mov.l   set_handler, r0         ! [0x06000300](0x40, handler)
        mov.l   @r0, r0
        mov     #0x40, r4
        mov.l   handler_addr, r5
        jsr     @r0
        nop
        mov.l   set_mask, r0            ! [0x06000340](V-blank in only)
        mov.l   @r0, r0
        mov.l   mask_value, r4
        jsr     @r0
        nop
        mov.l   bup_init, r0            ! [0x06000358](memory, table, config)
        mov.l   @r0, r0
        mov.l   bup_memory, r4
        mov.l   bup_table, r5
        mov.l   bup_config, r6
        jsr     @r0
        nop
        mov.l   bup_table, r1           ! write: function 3
        mov.l   @(16,r1), r0
        mov     #0, r4
        mov.l   record_addr, r5
        mov.l   data_addr, r6
        mov     #0, r7
        jsr     @r0
        nop
        mov.l   write_result, r1
        mov.l   r0, @r1
        mov.l   bup_table, r1           ! read: function 4
        mov.l   @(20,r1), r0
        mov     #0, r4
        mov.l   record_addr, r5
        mov.l   read_buffer, r6
        jsr     @r0
        nop
        mov.l   read_result, r1
        mov.l   r0, @r1
        mov.l   data_addr, r1           ! compare the 64 bytes
        mov.l   read_buffer, r2
        mov     #64, r3
        mov     #1, r5
compare:
        mov.b   @r1+, r4
        mov.b   @r2+, r6
        cmp/eq  r4, r6
        bt      same
        mov     #0, r5
same:
        dt      r3
        bf      compare
        mov.l   verify_result, r1
        mov.l   r5, @r1
        mov     #0x10, r0               ! known registers for the frame check
        mov     #0x11, r1
        mov     #0x12, r2
        mov     #0x13, r3
        mov     #0x14, r4
        mov     #0x15, r5
        mov     #0x16, r6
        mov     #0x17, r7
idle:   bra     idle
        nop

handler:
        mov.l   count_addr, r1
        mov.l   @r1, r2
        add     #1, r2
        mov.l   r2, @r1
        mov.l   frame_addr, r1
        mov     r15, r2
        mov     #13, r3
copy:   mov.l   @r2+, r4
        mov.l   r4, @r1
        add     #4, r1
        dt      r3
        bf      copy
        rts
        nop

        .align  2
marker_addr:    .long   0x06010000
marker:         .long   0x4D524B31
count_addr:     .long   0x06010004
write_result:   .long   0x06010008
read_result:    .long   0x0601000C
verify_result:  .long   0x06010010
frame_addr:     .long   0x06010100
bup_table:      .long   0x06010200
bup_config:     .long   0x06010300
read_buffer:    .long   0x06010400
bup_memory:     .long   0x06011000
set_handler:    .long   0x06000300
set_mask:       .long   0x06000340
bup_init:       .long   0x06000358
mask_value:     .long   0xFFFFFFFE
handler_addr:   .long   handler
record_addr:    .long   record
data_addr:      .long   data

        .align  2
record: .ascii  "MORVANE01\0\0\0"           ! name, 12 bytes
        .ascii  "BOOTTEST\0\0\0"            ! comment, 11 bytes
        .byte   1                           ! language
        .long   0x00012345                  ! date
        .long   64                          ! size
        .long   0
data:   .byte   0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF
        .byte   0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0
        .byte   0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79, 0x8A, 0x9B, 0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF1
        .byte   0x03, 0x14, 0x25, 0x36, 0x47, 0x58, 0x69, 0x7A, 0x8B, 0x9C, 0xAD, 0xBE, 0xCF, 0xD0, 0xE1, 0xF2
