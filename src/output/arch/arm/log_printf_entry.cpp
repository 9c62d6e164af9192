// SPDX-License-Identifier: MIT
// log_printf on 32-bit ARM with Thumb-2: a leaf in assembly that tests the
// level and returns, or branches to log_printf_unfiltered, a variadic C++
// function with the same parameters, with the registers and the stack as the
// caller left them, so that its va_start finds the caller's arguments
// (output/arch/log_printf_entry.h tells why).
//
// The threshold. __log_level is defined by the client program, not by the
// library (dyn_log.h): its address is known only once the dynamic linker has
// placed the program and the library, and it may be the program's own copy
// of the variable. The library reaches it, as the compiler's position-
// independent code for load_threshold() does, through its slot in the
// library's GOT, which the dynamic linker fills with the variable's address.
// The literal at .Llog_printf_threshold is
//     __log_level(GOT_PREL) + (. - (.Llog_printf_pc + 4))
// GOT_PREL resolves to GOT(__log_level) + addend - P, where P is the
// literal's own address ("."); the addend P - (.Llog_printf_pc + 4) turns
// that into GOT(__log_level) - (.Llog_printf_pc + 4). In Thumb state pc reads
// as the address of the instruction plus 4, so "add ip, pc" at
// .Llog_printf_pc leaves ip the slot's address; the first load gives
// &__log_level, the second the threshold: one plain load, as load_threshold()
// reads it (a relaxed atomic load of an int).
//
// The branch. bge.w (a conditional Thumb-2 branch, encoding T3) reaches 1 MiB
// either way. log_printf_unfiltered is hidden and defined in the same
// library, so the link binds the branch directly, with no PLT; the library's
// whole text is a small fraction of that range, and a target out of it would
// fail the link rather than branch elsewhere.
//
// The guard. bench/icount/run.sh --check (run by CI) counts the instructions
// of a filtered call under qemu-arm and fails past bench/icount/budget.txt's
// "filtered" budget; the count table holds it within a few instructions of an
// empty call's, and bench/icount/stack_use.py follows both names into the
// stack measure.
#include "output/arch/log_printf_entry.h"

#if DYNLOG_LOG_PRINTF_IN_ASSEMBLY

#include <cstdarg>

#include "dyn_log.h"
#include "output/level_labels.h"
#include "output/log_output.h"
#include "shared/client_settings.h"

// The level clamped to 1 to 4 in level, past the filter. Reached only by the
// branch from log_printf, which the compiler does not see: "used" keeps the
// function, under its own name, in a link-time optimised build too, where
// nothing else would refer to it.
extern "C" __attribute__((used, visibility("hidden"), format(printf, 4, 5))) void
log_printf_unfiltered(int level, const char *fname, int lineno, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  dynlog::emit_message(level, fname, lineno, fmt, ap);
  va_end(ap);
}

static_assert(dynlog::kLevelError == 4, "the entry below clamps the level to 4");

// r0 is the level; r1 to r3 and the stack hold the other arguments and are
// not touched. ip, which a call may clobber, holds the threshold. The
// threshold is read as load_threshold() reads it: one plain load.
__asm__(R"(
	.pushsection .text.log_printf, "ax", %progbits
	.syntax unified
	.thumb
	.align	2
	.global	log_printf
	.type	log_printf, %function
	.thumb_func
log_printf:
	.fnstart
	.cfi_startproc
	cmp	r0, #0
	ble	.Llog_printf_filtered
	cmp	r0, #4
	it	gt
	movgt	r0, #4
	ldr	ip, .Llog_printf_threshold
.Llog_printf_pc:
	add	ip, pc
	ldr	ip, [ip]
	ldr	ip, [ip]
	cmp	r0, ip
	bge.w	log_printf_unfiltered
.Llog_printf_filtered:
	bx	lr
	.align	2
.Llog_printf_threshold:
	.word	__log_level(GOT_PREL)+(.-(.Llog_printf_pc+4))
	.cfi_endproc
	.fnend
	.size	log_printf, .-log_printf
	.popsection
)");

#endif
