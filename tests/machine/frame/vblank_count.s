! Master: counts V-blank-in interrupts (SCU vector 0x40) in the word at
! 0x06000800. Accepting an SCU interrupt masks every internal source again,
! so the handler writes IMS before it returns.
        .text
start:
        mov.l   vbr_base, r0
        ldc     r0, vbr
        mov.l   vector40, r2
        mov.l   handler_addr, r1
        mov.l   r1, @r2
        mov.l   count_addr, r3
        mov     #0, r0
        mov.l   r0, @r3
        mov.l   ims_addr, r4
        mov.l   ims_value, r5
        mov.l   r5, @r4
        ldc     r0, sr
loop:   bra     loop
        nop

handler:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   count_addr, r0
        mov.l   @r0, r1
        add     #1, r1
        mov.l   r1, @r0
        mov.l   ims_addr, r0
        mov.l   ims_value, r1
        mov.l   r1, @r0
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align  2
vbr_base:       .long   0x06000000
vector40:       .long   0x06000100
handler_addr:   .long   handler
count_addr:     .long   0x06000800
ims_addr:       .long   0x25FE00A0
ims_value:      .long   0x0000FFFE      ! V-blank in only
