// SPDX-License-Identifier: MIT
// The file line's prefix: "<stamp> (<pid>):<fname>:<lineno>\t<label>: ", the
// stamp left out when it is empty.
#ifndef DYNLOG_FILE_LINE_H
#define DYNLOG_FILE_LINE_H

#include <sys/types.h>

#include <cstddef>
#include <cstring>

#include "output/level_labels.h"
#include "output/line_layout.h"
#include "output/timestamp_cache.h"

namespace dynlog {

struct FilePrefix {
  LineOrigin of;
  const char *stamp;
  std::size_t stamp_len;  // 0: no stamp
  pid_t pid;

  static constexpr std::size_t kLongestHeadAndTail =
      kStampBytes + kMaxNumberText + 4 + kMaxNumberText + kLabelWidth + 4;
  const LineOrigin &origin() const { return of; }
  // "<stamp> (<pid>):"
  std::size_t head_length() const { return stamp_len + int_text_length(pid) + 4; }
  char *put_head(char *at) const {
    std::memcpy(at, stamp, stamp_len);
    at += stamp_len;
    at[0] = ' ';
    at[1] = '(';
    at = put_signed_decimal(at + 2, pid);
    at[0] = ')';
    at[1] = ':';
    return at + 2;
  }
  // ":<lineno>\t<label>: "
  std::size_t tail_length() const { return int_text_length(of.lineno) + kLabelWidth + 4; }
  char *put_tail(char *at) const {
    at[0] = ':';
    at = put_signed_decimal(at + 1, of.lineno);
    at[0] = '\t';
    std::memcpy(at + 1, of.label, kLabelWidth);
    return put_separator(at + 1 + kLabelWidth);
  }
};

}  // namespace dynlog

#endif
