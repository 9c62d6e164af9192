// SPDX-License-Identifier: MIT
// The local-time stamp at the start of every file line.
#ifndef DYNLOG_TIMESTAMP_CACHE_H
#define DYNLOG_TIMESTAMP_CACHE_H

#include <cstddef>
#include <ctime>

namespace dynlog {

// Size of the buffer a stamp is formatted into, terminator included.
constexpr std::size_t kStampBytes = 256;

// Formats t as local time "%Y-%m-%d %H:%M:%S" into out. Returns the text's
// length, or 0 when the conversion to local time fails or yields nothing.
std::size_t format_timestamp(std::time_t t, char (&out)[kStampBytes]);

// The stamp for the current second: formatted at most once per second and
// kept between messages. Not thread-safe: callers hold the output lock.
// Sets *len to the stamp's length (0: no stamp).
const char *current_timestamp(std::size_t *len);

}  // namespace dynlog

#endif
