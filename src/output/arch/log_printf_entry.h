// SPDX-License-Identifier: MIT
// Which log_printf entry a target is built with.
//
// log_printf itself is the level filter and the hand-over of a message that
// passes it to emit_message. A filtered call should cost little more than a
// call of an empty function. On 32-bit ARM with Thumb-2, the device's
// instruction set, the C++ entry cannot: GCC's prologue of a variadic
// function saves registers and sets up an argument area before the first
// test, and the filtered call pays for both. There the entry is a leaf of a
// few instructions in assembly (arm/log_printf_entry.cpp); everywhere else it
// is the C++ function of generic/log_printf_entry.cpp. Both files are built
// on every target; this condition keeps one of them empty.
#ifndef DYNLOG_LOG_PRINTF_ENTRY_H
#define DYNLOG_LOG_PRINTF_ENTRY_H

#if defined(__arm__) && defined(__thumb2__)
#define DYNLOG_LOG_PRINTF_IN_ASSEMBLY 1
#else
#define DYNLOG_LOG_PRINTF_IN_ASSEMBLY 0
#endif

#endif
