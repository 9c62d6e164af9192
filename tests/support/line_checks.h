// SPDX-License-Identifier: MIT
// Checks of the console and file line layouts.
#ifndef DYNLOG_TEST_LINE_CHECKS_H
#define DYNLOG_TEST_LINE_CHECKS_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace dyntest {

// The text lines of a file or stream, each without its newline.
std::vector<std::string> split_lines(const std::string &text);

// The console line "<fname>: <lineno>: <label>: <message>".
std::string console_line(const std::string &fname, int lineno, const std::string &label,
                         const std::string &message);

// What follows the timestamp in a file line: " (<pid>):<fname>:<lineno>\t<label>: <message>".
std::string file_line_tail(pid_t pid, const std::string &fname, int lineno,
                           const std::string &label, const std::string &message);

// True when line is a 19-character local timestamp "YYYY-mm-dd HH:MM:SS"
// followed by exactly tail.
::testing::AssertionResult is_file_line(const std::string &line, const std::string &tail);

// True when the console output is exactly the console line of one message
// (whose text ends in a newline) and the file's text exactly its one file
// line, from this process.
::testing::AssertionResult logged_once(const std::string &console, const std::string &file,
                                       const std::string &fname, int lineno,
                                       const std::string &label, const std::string &message);

}  // namespace dyntest

#endif
