# The .COM entry. DOS hands over with CS = DS = ES = SS = the program
# segment prefix, all free memory allocated to us and the stack at the top of
# the segment. We zero .bss (DOS does not), move to a stack of our own inside
# the image, and give back every paragraph past the image, so that a script's
# DOS command has the memory to run in.
        .code16
        .section .text.entry, "ax"
        .globl _start
_start:
        # The segment must hold the whole image, stack included; a machine
        # with less free memory gets a message instead of a crash.
        movw    0x02, %ax               # first segment past our allocation
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $__image_paragraphs, %ax
        jae     1f
        movw    $NoMemory, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
1:
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        # gcc addresses the stack through ESP: its upper half must be 0.
        cli
        movw    $__stack_top, %sp
        movzwl  %sp, %esp
        sti

        movw    $__image_paragraphs, %bx
        movb    $0x4A, %ah              # ES is still our segment
        int     $0x21

        calll   DosStart
        # DosStart never returns; should it ever, end cleanly.
        movw    $0x4C01, %ax
        int     $0x21

        .section .rodata
NoMemory:
        .ascii  "Not enough memory to run Ringmate.\r\n$"

        .section .note.GNU-stack, "", @progbits
