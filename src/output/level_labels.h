// SPDX-License-Identifier: MIT
// Level numbers and the labels written in output lines.
#ifndef DYNLOG_LEVEL_LABELS_H
#define DYNLOG_LEVEL_LABELS_H

namespace dynlog {

constexpr int kLevelError = 4;
constexpr int kLabelWidth = 7;

// Labels indexed by level: entry 0 is empty, entries 1 to 4 are seven
// characters, right-aligned. There is no entry for the silent level. Defined
// in log_output.cpp, where a message's origin is given its label.
extern const char *const level_strs[5];

// The level a message is filtered and labelled by: levels above the error
// level count as errors. Callers pass a level of at least 1.
constexpr int effective_level(int level) { return level > kLevelError ? kLevelError : level; }

}  // namespace dynlog

#endif
