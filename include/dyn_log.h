/* SPDX-License-Identifier: MIT */
/*
 * dyn_log.h - run-time reconfigurable logging (libqzdynlog).
 *
 * A client process defines the four logging settings below, calls
 * dynlog_lib_init() once, applies its module's configuration with
 * set_log_level() as often as it likes (for instance when told that the
 * configuration changed), logs with log_printf() or the DYNLOG_* shorthands
 * from any thread, and calls dynlog_lib_uninit() at the end.
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef DYN_LOG_H
#define DYN_LOG_H

/* The library's version: DYNLOG_VERSION_MAJOR, _MINOR, _PATCH, DYNLOG_VERSION_STRING. */
#include "dyn_log_version.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif
/* The clock of the rate-limited shorthands (clock_gettime). */
#include <time.h>

/*
 * The atomics of the rate-limited and once-only shorthands, on an unsigned
 * int that is lock-free on every target the library is built for: C11's in
 * C where the compiler has them (GCC 4.9 and later, clang), GCC's and
 * clang's __atomic builtins in C++ and in C99. A compiler with neither gets
 * no such shorthands. All of them relaxed: the state orders nothing else.
 */
#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && \
    !defined(__STDC_NO_ATOMICS__) &&                                                     \
    (defined(__clang__) || !defined(__GNUC__) || __GNUC__ * 100 + __GNUC_MINOR__ >= 409)
#include <stdatomic.h>
#define DYNLOG_ATOMIC_UINT_ _Atomic unsigned int
#define DYNLOG_LOAD_(p) atomic_load_explicit((p), memory_order_relaxed)
#define DYNLOG_STORE_(p, v) atomic_store_explicit((p), (v), memory_order_relaxed)
#define DYNLOG_ADD_(p, v) atomic_fetch_add_explicit((p), (v), memory_order_relaxed)
#define DYNLOG_EXCHANGE_(p, v) atomic_exchange_explicit((p), (v), memory_order_relaxed)
#define DYNLOG_CAS_(p, expected, v)                                                   \
  atomic_compare_exchange_strong_explicit((p), (expected), (v), memory_order_relaxed, \
                                          memory_order_relaxed)
#define DYNLOG_HAS_LIMITED_SHORTHANDS 1
#elif defined(__clang__) || (defined(__GNUC__) && __GNUC__ * 100 + __GNUC_MINOR__ >= 407)
#define DYNLOG_ATOMIC_UINT_ unsigned int
#define DYNLOG_LOAD_(p) __atomic_load_n((p), __ATOMIC_RELAXED)
#define DYNLOG_STORE_(p, v) __atomic_store_n((p), (v), __ATOMIC_RELAXED)
#define DYNLOG_ADD_(p, v) __atomic_fetch_add((p), (v), __ATOMIC_RELAXED)
#define DYNLOG_EXCHANGE_(p, v) __atomic_exchange_n((p), (v), __ATOMIC_RELAXED)
#define DYNLOG_CAS_(p, expected, v) \
  __atomic_compare_exchange_n((p), (expected), (v), 0, __ATOMIC_RELAXED, __ATOMIC_RELAXED)
#define DYNLOG_HAS_LIMITED_SHORTHANDS 1
#endif

#if defined(__GNUC__) || defined(__clang__)
#define DYNLOG_API __attribute__((visibility("default")))
#define DYNLOG_PRINTF_FORMAT(fmt_pos, args_pos) __attribute__((format(printf, fmt_pos, args_pos)))
#else
#define DYNLOG_API
#define DYNLOG_PRINTF_FORMAT(fmt_pos, args_pos)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Levels. A message is emitted when its level is at least 1 and at least the
 * threshold __log_level. Names are prefixed so that they never collide with
 * the LOG_* macros of <syslog.h>.
 *
 * Levels above DYNLOG_LEVEL_ERROR are treated as DYNLOG_LEVEL_ERROR: they are
 * filtered as level 4 and labelled "  ERROR". A threshold of
 * DYNLOG_LEVEL_SILENT therefore silences every message, whatever its level.
 * Levels of 0 or below are never emitted.
 */
#define DYNLOG_LEVEL_DEBUG 1   /* label "  DEBUG", keyword "LOG_DEBUG"   */
#define DYNLOG_LEVEL_INFO 2    /* label "   INFO", keyword "LOG_INFO"    */
#define DYNLOG_LEVEL_WARNING 3 /* label "WARNING", keyword "LOG_WARNING" */
#define DYNLOG_LEVEL_ERROR 4   /* label "  ERROR", keyword "LOG_ERROR"   */
#define DYNLOG_LEVEL_SILENT 5  /* threshold only,  keyword "LOG_SILENT"  */

/* Length of __log_file_name, terminator included. */
#define DYNLOG_FILE_NAME_SIZE 32

/*
 * The logging settings. The client program (or one of its own libraries)
 * defines each of them exactly once; the library only declares them, reads
 * them on every message and writes them in set_log_level().
 *
 *   __log_level       threshold (1..5; 0 or below lets every message through)
 *   __log_to_console  non-zero: each message goes to standard error
 *   __log_to_file     non-zero: each message is appended to __log_file_name
 *   __log_file_name   zero-terminated path of the log file, at most 31 chars
 *
 * A client that changes __log_level while other threads log should store it
 * with a relaxed atomic write (__atomic_store_n(&__log_level, v,
 * __ATOMIC_RELAXED)); the library reads it that way.
 */
/* NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
extern int __log_level;
extern int __log_to_console;
extern int __log_to_file;
extern char __log_file_name[DYNLOG_FILE_NAME_SIZE];
/* NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */

/*
 * Emits one message at log_level, written as printf would write fmt and its
 * arguments; no newline is added. fname and lineno name the caller's source
 * position (the DYNLOG_* shorthands pass __FILE__ and __LINE__).
 *
 * Console line: "<fname>: <lineno>: <label>: <message>" on standard error.
 * File line:    "<YYYY-mm-dd HH:MM:SS> (<pid>):<fname>:<lineno>\t<label>: <message>"
 * appended to __log_file_name, which is opened and closed for every message
 * and rotated to "<name>.1" once it grows past 1,000,000 bytes.
 *
 * Each line reaches the operating system in one write, so lines from several
 * threads or processes never interleave. A null fname is written as "(null)";
 * a null fmt gives an empty message. Safe to call from any thread at any time.
 *
 * errno: left as the caller had it, whatever failed inside (every entry
 * point does the same); %m shows the caller's errno in both destinations.
 *
 * Formats: a %n directive stores nothing and writes nothing (its argument is
 * passed over). A format the C library refuses (a trailing '%', an unknown
 * size such as "%q", a wide character the locale cannot encode) is written
 * as given, followed by a newline when it has none.
 *
 * Stack: a call takes at most 4 KiB of the caller's stack on 32-bit ARM,
 * the C library's formatter included, for lines of any length and with or
 * without memory left: a thread created with PTHREAD_STACK_MIN may log.
 */
DYNLOG_API void log_printf(int log_level, const char *fname, int lineno, const char *fmt, ...)
    DYNLOG_PRINTF_FORMAT(4, 5);

/*
 * Applies the logging configuration of module moduleName from the
 * configuration store (table "tavLogCfg", row 0) to the four settings.
 * With checkForConfiguration true, the module's "<name>ConfigurationApply"
 * flag is read first and nothing changes unless it is true.
 * exec_binaryName builds the default log file name "/tmp/<name>.log".
 *
 * A null moduleName matches no module. A null exec_binaryName is taken as
 * the empty name. Called while no store connection is open, it logs one
 * level-4 message and changes no setting.
 */
DYNLOG_API void set_log_level(bool checkForConfiguration, const char *moduleName,
                              const char *exec_binaryName);

/*
 * Opens the connection to the configuration store. Returns 0 on success and
 * 1 on failure (after a level-4 message). Called while a connection is open,
 * it opens a fresh one and closes the earlier one; if the fresh one cannot be
 * opened, the earlier one stays open and in use, and 1 is returned.
 */
DYNLOG_API int dynlog_lib_init(void);

/*
 * Closes the connection to the configuration store. Returns 0 on success;
 * 1, after a level-4 message, when no connection is open.
 */
DYNLOG_API int dynlog_lib_uninit(void);

/*
 * Shorthands that pass the caller's source name and __LINE__. They test the
 * threshold before calling, so a filtered message costs one load and one
 * comparison.
 *
 * DYNLOG_SOURCE_NAME is the source name they pass: __FILE__ unless the
 * client defines it before including this header, for instance as
 * __FILE_NAME__ (the file's name without its folders, GCC 12 and clang) or
 * as a short name of its own. Compiling with
 * -ffile-prefix-map=/path/to/source/= takes the build machine's folders out
 * of __FILE__ instead.
 *
 * DYNLOG_COMPILED_LEVEL is the lowest level the shorthands are compiled for
 * (default DYNLOG_LEVEL_DEBUG: all of them). A shorthand below it compiles to
 * nothing: its format text is not in the object and its arguments are not
 * evaluated, though the compiler still checks them against the format.
 * log_printf() itself is never compiled out.
 */
#ifndef DYNLOG_SOURCE_NAME
#define DYNLOG_SOURCE_NAME __FILE__
#endif

#ifndef DYNLOG_COMPILED_LEVEL
#define DYNLOG_COMPILED_LEVEL DYNLOG_LEVEL_DEBUG
#endif

#if defined(__GNUC__) || defined(__clang__)
#define DYNLOG_THRESHOLD_() __atomic_load_n(&__log_level, __ATOMIC_RELAXED)
#else
#define DYNLOG_THRESHOLD_() (__log_level)
#endif

#define DYNLOG_AT_(level, ...)                                        \
  do {                                                                \
    if ((level) >= DYNLOG_THRESHOLD_()) {                             \
      log_printf((level), DYNLOG_SOURCE_NAME, __LINE__, __VA_ARGS__); \
    }                                                                 \
  } while (0)

/*
 * A compiled-out shorthand: the call stands only in sizeof, which evaluates
 * nothing and emits nothing, so the format is checked and the arguments
 * count as used. The function is declared for that and defined nowhere.
 */
int dynlog_format_check_(const char *fmt, ...) DYNLOG_PRINTF_FORMAT(1, 2);
#define DYNLOG_COMPILED_OUT_(...)                    \
  do {                                               \
    (void)sizeof(dynlog_format_check_(__VA_ARGS__)); \
  } while (0)

#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_DEBUG
#define DYNLOG_DEBUG(...) DYNLOG_AT_(DYNLOG_LEVEL_DEBUG, __VA_ARGS__)
#else
#define DYNLOG_DEBUG(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_INFO
#define DYNLOG_INFO(...) DYNLOG_AT_(DYNLOG_LEVEL_INFO, __VA_ARGS__)
#else
#define DYNLOG_INFO(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_WARNING
#define DYNLOG_WARNING(...) DYNLOG_AT_(DYNLOG_LEVEL_WARNING, __VA_ARGS__)
#else
#define DYNLOG_WARNING(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_ERROR
#define DYNLOG_ERROR(...) DYNLOG_AT_(DYNLOG_LEVEL_ERROR, __VA_ARGS__)
#else
#define DYNLOG_ERROR(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif

/*
 * Rate-limited and once-only shorthands, for a line that may come in a storm
 * (an error met in a loop: a sensor that stopped answering, a socket that
 * refuses):
 *
 *   DYNLOG_<LEVEL>_RATELIMITED(lines, interval_ms, fmt, ...)
 *       logs the call site's line at most `lines` times in an interval of
 *       `interval_ms` milliseconds, which begins with the first line after
 *       the previous one ended; the calls in between are counted, and the
 *       next line that passes reports them at the start of its message:
 *       "<count> lines suppressed: <message>".
 *   DYNLOG_<LEVEL>_ONCE(fmt, ...)
 *       logs the call site's line the first time only.
 *
 * for <LEVEL> DEBUG, INFO, WARNING and ERROR. A call site is one use of the
 * macro (in C++, one in an inline function is one for the program, one in a
 * template one for each instantiation). A call filtered by the threshold
 * neither counts nor uses up the once-only line, and costs what a filtered
 * DYNLOG_* shorthand costs; arguments are evaluated only for a line that is
 * written; below DYNLOG_COMPILED_LEVEL they compile to nothing, as the
 * others do. fmt must be a string literal, followed by at most 31
 * arguments; lines and interval_ms are taken as unsigned int (a `lines` of 0
 * suppresses every line, an interval of 0 limits nothing).
 *
 * The state of a call site is three unsigned ints changed by relaxed
 * atomics: no lock, so any thread may use them, and a signal handler cannot
 * deadlock on them (the line itself is log_printf's). Threads that race at the
 * start of an interval may let a line each beyond `lines` through; every
 * call is either written or counted, the count modulo 2^32.
 *
 * DYNLOG_CLOCK_MS() is their clock, read only by a rate-limited call that
 * the threshold lets through: milliseconds, modulo 2^32, on
 * CLOCK_MONOTONIC_COARSE (the kernel's tick, read in user space through the
 * vDSO where the kernel offers it). It needs clock_gettime from <time.h>:
 * a client compiled in a strict C mode (-std=c99) defines _POSIX_C_SOURCE
 * as 199309L or later first. A client may define DYNLOG_CLOCK_MS() before
 * including this header, as an expression giving unsigned int milliseconds
 * (a test, for instance, with a clock it sets itself).
 *
 * Defined when DYNLOG_HAS_LIMITED_SHORTHANDS is: with C11 atomics, or GCC
 * 4.7 / clang.
 */
#ifdef DYNLOG_HAS_LIMITED_SHORTHANDS

#ifndef DYNLOG_CLOCK_MS
#if defined(CLOCK_MONOTONIC_COARSE) || defined(CLOCK_MONOTONIC)
static inline unsigned int dynlog_clock_ms_(void) {
  struct timespec now;
#ifdef CLOCK_MONOTONIC_COARSE
  (void)clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return (unsigned int)now.tv_sec * 1000u + (unsigned int)now.tv_nsec / 1000000u;
}
#elif defined(__GNUC__) || defined(__clang__)
unsigned int dynlog_clock_ms_(void) __attribute__((
    error("rate-limited shorthands need clock_gettime: define _POSIX_C_SOURCE 199309L")));
#else
unsigned int dynlog_clock_ms_(void);
#endif
#define DYNLOG_CLOCK_MS() dynlog_clock_ms_()
#endif

/* A rate-limited call site. Zero is its state before the first call. */
struct dynlog_rate_site_ {
  DYNLOG_ATOMIC_UINT_ start;      /* DYNLOG_CLOCK_MS() when the interval began */
  DYNLOG_ATOMIC_UINT_ passed;     /* lines passed in the interval, and racers */
  DYNLOG_ATOMIC_UINT_ suppressed; /* calls suppressed since the last line */
};

/*
 * Whether a call at now (DYNLOG_CLOCK_MS()) writes its line: 1, with the
 * count of calls suppressed since the previous line taken into *reported,
 * or 0, the call counted. A call once the interval is over begins the next.
 */
static inline int dynlog_rate_pass_(struct dynlog_rate_site_ *site, unsigned int now,
                                    unsigned int lines, unsigned int interval_ms,
                                    unsigned int *reported) {
  unsigned int start = DYNLOG_LOAD_(&site->start);
  if (now - start >= interval_ms && DYNLOG_CAS_(&site->start, &start, now)) {
    DYNLOG_STORE_(&site->passed, 0u);
  }
  if (DYNLOG_LOAD_(&site->passed) < lines && DYNLOG_ADD_(&site->passed, 1u) < lines) {
    *reported = DYNLOG_EXCHANGE_(&site->suppressed, 0u);
    return 1;
  }
  (void)DYNLOG_ADD_(&site->suppressed, 1u);
  return 0;
}

/* Whether a once-only call site writes its line: the first call only. */
static inline int dynlog_once_pass_(DYNLOG_ATOMIC_UINT_ *done) {
  return DYNLOG_LOAD_(done) == 0u && DYNLOG_EXCHANGE_(done, 1u) == 0u;
}

/* The format of a line that reports suppressed calls, before the client's. */
#define DYNLOG_SUPPRESSED_FORMAT_ "%u lines suppressed: "

/*
 * The format and the arguments after it, apart, in standard C99 and C++
 * (no GNU comma pasting): DYNLOG_FORMAT_OF_(fmt, a, b) is fmt and
 * DYNLOG_ARGUMENTS_AFTER_FORMAT_(fmt, a, b) is ", a, b", nothing after a
 * lone fmt. DYNLOG_SHAPE_ tells the two apart, for up to 31 arguments after fmt.
 */
#define DYNLOG_FORMAT_OF_(...) DYNLOG_FIRST_OF_(__VA_ARGS__, 0)
#define DYNLOG_FIRST_OF_(first, ...) first
#define DYNLOG_ARGUMENTS_AFTER_FORMAT_(...) DYNLOG_AFTER_(DYNLOG_SHAPE_(__VA_ARGS__), __VA_ARGS__)
#define DYNLOG_AFTER_(shape, ...) DYNLOG_AFTER_SHAPE_(shape, __VA_ARGS__)
#define DYNLOG_AFTER_SHAPE_(shape, ...) DYNLOG_AFTER_##shape##_(__VA_ARGS__)
#define DYNLOG_AFTER_ONE_(fmt)
#define DYNLOG_AFTER_MANY_(fmt, ...) , __VA_ARGS__
#define DYNLOG_SHAPE_(...)                                                                         \
  DYNLOG_33RD_(__VA_ARGS__, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY,      \
               MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, \
               MANY, MANY, MANY, MANY, MANY, MANY, ONE, 0)
#define DYNLOG_33RD_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, \
                     a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32,  \
                     a33, ...)                                                                   \
  a33

#define DYNLOG_RATELIMITED_AT_(level, lines, interval_ms, ...)                        \
  do {                                                                                \
    if ((level) >= DYNLOG_THRESHOLD_()) {                                             \
      static struct dynlog_rate_site_ dynlog_site_;                                   \
      unsigned int dynlog_suppressed_ = 0;                                            \
      if (dynlog_rate_pass_(&dynlog_site_, DYNLOG_CLOCK_MS(), (unsigned int)(lines),  \
                            (unsigned int)(interval_ms), &dynlog_suppressed_)) {      \
        if (dynlog_suppressed_ == 0) {                                                \
          log_printf((level), DYNLOG_SOURCE_NAME, __LINE__, __VA_ARGS__);             \
        } else {                                                                      \
          log_printf((level), DYNLOG_SOURCE_NAME, __LINE__,                           \
                     DYNLOG_SUPPRESSED_FORMAT_ DYNLOG_FORMAT_OF_(__VA_ARGS__),        \
                     dynlog_suppressed_ DYNLOG_ARGUMENTS_AFTER_FORMAT_(__VA_ARGS__)); \
        }                                                                             \
      }                                                                               \
    }                                                                                 \
  } while (0)

#define DYNLOG_ONCE_AT_(level, ...)                                     \
  do {                                                                  \
    if ((level) >= DYNLOG_THRESHOLD_()) {                               \
      static DYNLOG_ATOMIC_UINT_ dynlog_done_;                          \
      if (dynlog_once_pass_(&dynlog_done_)) {                           \
        log_printf((level), DYNLOG_SOURCE_NAME, __LINE__, __VA_ARGS__); \
      }                                                                 \
    }                                                                   \
  } while (0)

/* Compiled out: as DYNLOG_COMPILED_OUT_, the limits counted as used too. */
#define DYNLOG_RATELIMITED_OUT_(lines, interval_ms, ...) \
  do {                                                   \
    (void)sizeof(lines);                                 \
    (void)sizeof(interval_ms);                           \
    DYNLOG_COMPILED_OUT_(__VA_ARGS__);                   \
  } while (0)

#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_DEBUG
#define DYNLOG_DEBUG_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_AT_(DYNLOG_LEVEL_DEBUG, lines, interval_ms, __VA_ARGS__)
#define DYNLOG_DEBUG_ONCE(...) DYNLOG_ONCE_AT_(DYNLOG_LEVEL_DEBUG, __VA_ARGS__)
#else
#define DYNLOG_DEBUG_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_OUT_(lines, interval_ms, __VA_ARGS__)
#define DYNLOG_DEBUG_ONCE(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_INFO
#define DYNLOG_INFO_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_AT_(DYNLOG_LEVEL_INFO, lines, interval_ms, __VA_ARGS__)
#define DYNLOG_INFO_ONCE(...) DYNLOG_ONCE_AT_(DYNLOG_LEVEL_INFO, __VA_ARGS__)
#else
#define DYNLOG_INFO_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_OUT_(lines, interval_ms, __VA_ARGS__)
#define DYNLOG_INFO_ONCE(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_WARNING
#define DYNLOG_WARNING_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_AT_(DYNLOG_LEVEL_WARNING, lines, interval_ms, __VA_ARGS__)
#define DYNLOG_WARNING_ONCE(...) DYNLOG_ONCE_AT_(DYNLOG_LEVEL_WARNING, __VA_ARGS__)
#else
#define DYNLOG_WARNING_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_OUT_(lines, interval_ms, __VA_ARGS__)
#define DYNLOG_WARNING_ONCE(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_ERROR
#define DYNLOG_ERROR_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_AT_(DYNLOG_LEVEL_ERROR, lines, interval_ms, __VA_ARGS__)
#define DYNLOG_ERROR_ONCE(...) DYNLOG_ONCE_AT_(DYNLOG_LEVEL_ERROR, __VA_ARGS__)
#else
#define DYNLOG_ERROR_RATELIMITED(lines, interval_ms, ...) \
  DYNLOG_RATELIMITED_OUT_(lines, interval_ms, __VA_ARGS__)
#define DYNLOG_ERROR_ONCE(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif

#endif /* DYNLOG_HAS_LIMITED_SHORTHANDS */

#ifdef __cplusplus
}
#endif

#endif /* DYN_LOG_H */
