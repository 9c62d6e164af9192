/* SPDX-License-Identifier: MIT */
#include "cancelled_looper.h"

#include <string.h>

#include "dyn_log.h"

static void clean_up(void *arg) { ((struct CancelledLooper *)arg)->cleaned_up = 1; }

void *log_until_cancelled(void *arg) {
  struct CancelledLooper *looper = arg;
  char text[2001];
  memset(text, 'c', sizeof text - 1);
  text[sizeof text - 1] = '\0';
  pthread_cleanup_push(clean_up, looper);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, NULL);
  for (;;) {
    __atomic_store_n(&looper->in_line, 1, __ATOMIC_RELAXED);
    if (++looper->turn % 2 == 0) {
      log_printf(3, "cancel.c", 5, "%s\n", text);
    } else {
      log_printf(3, "cancel.c", 6, "%5d %s\n", looper->turn, text);
    }
    __atomic_store_n(&looper->in_line, 0, __ATOMIC_RELAXED);
  }
  pthread_cleanup_pop(0);
  return NULL;
}
