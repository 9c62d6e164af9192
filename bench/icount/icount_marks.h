/* SPDX-License-Identifier: MIT */
/* The marks around each measured call. The trace counter counts the
 * instructions executed from the entry of icount_begin up to the entry of
 * icount_end; "nothing between the marks" is the marks' own share, which the
 * report takes off every case. */
#ifndef DYNLOG_ICOUNT_MARKS_H
#define DYNLOG_ICOUNT_MARKS_H

#ifdef __cplusplus
extern "C" {
#endif

void icount_begin(void);
void icount_end(void);

#ifdef __cplusplus
}
#endif

/* One measured message. */
#define ICOUNT_MEASURE(statement) \
  do {                            \
    icount_begin();               \
    statement;                    \
    icount_end();                 \
  } while (0)

#endif
