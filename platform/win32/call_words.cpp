// kycapCallWords(fn, words, count): pushes count 32-bit words (the last first, so words[0] is
// the first argument), calls fn and answers EAX. The stack pointer is put back from EBP after
// the call, so a __stdcall callee that pops its arguments and a __cdecl callee that leaves
// them are both fine. EBX, ESI, EDI and EBP are preserved by either convention.
#include "platform/platform.h"

asm(R"(
    .text
    .globl _kycapCallWords
    .def _kycapCallWords; .scl 2; .type 32; .endef
_kycapCallWords:
    pushl %ebp
    movl  %esp, %ebp
    movl  16(%ebp), %ecx
    movl  12(%ebp), %edx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%edx,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    movl  %ebp, %esp
    popl  %ebp
    ret
)");
