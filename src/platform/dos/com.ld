/* A .COM program: one 64 KiB segment, loaded at 0x100 after the program
   segment prefix, code first and the entry at its very start. */
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text   : { *(.text.entry) *(.text.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data   : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    __stack_bottom = .;
    . += 4096;
    __stack_top = .;
    __bss_end = .;
  }
  /* What the program keeps while a command runs: the PSP, the image and its
     data, in paragraphs. */
  __image_paragraphs = (__bss_end + 15) / 16;
  ASSERT(__bss_end <= 0xFF00, "the program no longer fits one segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
