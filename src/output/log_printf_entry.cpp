// SPDX-License-Identifier: MIT
// log_printf itself: the level filter, and the hand-over of a message that
// passes it to emit_message.
//
// A filtered call should cost little more than a call of an empty function.
// On 32-bit ARM with Thumb-2, the device's instruction set, the C++ entry
// cannot: GCC's prologue of a variadic function saves registers and sets up
// an argument area before the first test, and the filtered call pays for
// both. There the entry is a leaf of a few instructions, written below in
// assembly: it tests the level and returns, or branches to
// log_printf_unfiltered, a variadic function with the same parameters, with
// the registers and the stack as the caller left them, so that its
// va_start finds the caller's arguments. Everywhere else the entry is the
// C++ function at the end of this file.
#include <cstdarg>

#include "dyn_log.h"
#include "level_labels.h"
#include "message_emit.h"
#include "shared/client_settings.h"

#if defined(__arm__) && defined(__thumb2__)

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

#else

extern "C" void log_printf(int log_level, const char *fname, int lineno, const char *fmt, ...) {
  using namespace dynlog;
  if (log_level < 1) return;
  const int level = effective_level(log_level);
  if (level < load_threshold()) return;
  va_list ap;
  va_start(ap, fmt);
  emit_message(level, fname, lineno, fmt, ap);
  va_end(ap);
}

#endif
