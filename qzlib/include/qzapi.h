/* SPDX-License-Identifier: MIT */
/*
 * qzapi.h - client interface of the configuration store (qzlib).
 *
 * The store holds typed fields (bool, enum, ascii) addressed by table name,
 * row index and field name. An enum field's value is the name of the
 * enumeration value as text, e.g. "LOG_INFO".
 *
 * Opening:
 *   qz_init_ex(NULL) opens the default store: the file named by the
 *   environment variable QZ_STORE if it is set and not empty, else the path
 *   compiled into the library (QZLIB_DEFAULT_STORE). A non-null commsock
 *   names the store file to open. NULL is returned when no store can be
 *   opened there: missing file, a file that is not a store. No file is ever
 *   created by opening.
 *
 * Environment:
 *   A program that runs with privileges its user lacks (set-user-ID,
 *   set-group-ID, file capabilities: the C library's secure mode) ignores
 *   QZ_STORE and QZ_TIMEOUT_MS, as if they were unset, so that its user
 *   picks neither the store it reads nor how long it waits.
 *
 * Waiting:
 *   A read waits at most about one second for a store locked by a writer,
 *   then gives QZ_TIMEOUT. The environment variable QZ_TIMEOUT_MS (read when
 *   a handle is opened, a decimal number of milliseconds 0..600000) sets
 *   another bound.
 *
 * Threads and processes:
 *   One handle may be used from several threads at once. A child process may
 *   keep using a handle its parent opened: on its first use in the child the
 *   handle opens the store file again (same path) for that process.
 *
 * Results of qz_get_*:
 *   QZ_OK            the value was written to *value / buf.
 *   QZ_INVALID_INPUT a null handle, table, field, value or buf; a negative
 *                    index; a size below 1.
 *   QZ_NOSUCH_ITEM   no field of that name at (table, index).
 *   QZ_WRONG_TYPE    the field exists with another type.
 *   QZ_TOO_LONG      the text and its terminating zero do not fit in size
 *                    bytes; buf then holds an empty text.
 *   QZ_ENCODING      the stored text holds a byte outside printable ASCII
 *                    (0x20..0x7E); buf then holds an empty text. Applies to
 *                    ascii and enum fields.
 *   QZ_TIMEOUT       the store stayed locked past the bounded wait.
 *   QZ_SHUTDOWN      the store this handle opened is gone: its file has been
 *                    removed from the path, or replaced by another file.
 *                    Open a new handle to read the store now at that path.
 *   QZ_ERROR         the store cannot be read: damaged file, malformed
 *                    content, failed reopen in a child process.
 *   QZ_UNKNOWN_ERROR a failure of the underlying database that none of the
 *                    codes above describes.
 *   On any failure a bool *value is left untouched; a buffer holds an empty
 *   text after QZ_TOO_LONG and QZ_ENCODING and is otherwise untouched.
 */
#ifndef QZAPI_H
#define QZAPI_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
enum qz_error : uint32_t {
#else
typedef uint32_t qz_error;
enum qz_error_code {
#endif
  QZ_OK = 0,
  QZ_TIMEOUT = 1,
  QZ_SHUTDOWN = 2,
  QZ_NOSUCH_ITEM = 3,
  QZ_TOO_LONG = 4,
  QZ_INVALID_INPUT = 5,
  QZ_WRONG_TYPE = 6,
  QZ_ENCODING = 7,
  QZ_ERROR = 8,
  QZ_UNKNOWN_ERROR = 9
};

#ifdef __cplusplus
static_assert(sizeof(qz_error) == 4, "qz_error is 32 bits wide");
#else
typedef char qz_error_is_32_bits[(sizeof(qz_error) == 4) ? 1 : -1];
#endif

void *qz_init_ex(const char *commsock);
void qz_destroy(void *handle);
qz_error qz_get_bool(void *handle, const char *table, int index, const char *field, bool *value);
qz_error qz_get_enum(void *handle, const char *table, int index, const char *field, char *buf,
                     int size);
qz_error qz_get_ascii(void *handle, const char *table, int index, const char *field, char *buf,
                      int size);
/* A short printable text for err; a fallback text for values that are no qz_error. */
const char *qz_error_string(qz_error err);

#ifdef __cplusplus
}
#endif

#endif
