#!/bin/sh
# Exits 0 when this machine's kernel runs 32-bit x86 programs, which Wine needs for 32-bit
# Windows programs (wine32); 1 when it does not (a kernel without IA-32 emulation, as some
# virtual machines have: there wine32 fails even the 64-bit programs' start).
# It builds and starts the smallest such program: one that ends with status 0.
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' > "$scratch/exit.s"
as --32 -o "$scratch/exit.o" "$scratch/exit.s" 2> /dev/null &&
  ld -m elf_i386 -o "$scratch/exit" "$scratch/exit.o" 2> /dev/null || exit 1
"$scratch/exit" 2> /dev/null || exit 1
