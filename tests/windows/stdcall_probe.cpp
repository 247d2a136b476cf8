// A call with a measured stack: pushes the arguments itself, calls, and
// compares the stack pointer afterwards with the one before the pushes.
#include "windows_rig.h"

__asm__(
    ".text\n"
    ".globl _tarvik_probe_call\n"
    "_tarvik_probe_call:\n"
    "    pushl %ebp\n"
    "    movl  %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl  %esp, %ebx\n"        // the stack before the arguments
    "    movl  12(%ebp), %ecx\n"    // count
    "    movl  16(%ebp), %esi\n"    // args
    "1:  testl %ecx, %ecx\n"
    "    jz    2f\n"
    "    pushl -4(%esi,%ecx,4)\n"   // last argument first
    "    decl  %ecx\n"
    "    jmp   1b\n"
    "2:  call  *8(%ebp)\n"
    "    movl  %esp, %ecx\n"
    "    subl  %ebx, %ecx\n"        // 0 when the callee removed its arguments
    "    movl  20(%ebp), %edx\n"
    "    movl  %ecx, (%edx)\n"
    "    movl  %ebx, %esp\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebx\n"
    "    popl  %ebp\n"
    "    ret\n");
