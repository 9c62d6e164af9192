/* SPDX-License-Identifier: MIT */
/* The client the instruction-count run starts once per case:
 *   icount_client CASE MESSAGES SCRATCH_FOLDER [LOG_FILE] */
#include <stddef.h>

#include "case_support.h"
#include "client_cases.h"

int main(int argc, char **argv) {
  const struct icount_case *const tables[] = {icount_library_cases, icount_floor_cases,
                                              icount_stdio_cases, NULL};
  return icount_main(argc, argv, tables);
}
