// SPDX-License-Identifier: MIT
#include "line_checks.h"

#include <unistd.h>

namespace dyntest {

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string console_line(const std::string &fname, int lineno, const std::string &label,
                         const std::string &message) {
  return fname + ": " + std::to_string(lineno) + ": " + label + ": " + message;
}

std::string file_line_tail(pid_t pid, const std::string &fname, int lineno,
                           const std::string &label, const std::string &message) {
  return " (" + std::to_string(pid) + "):" + fname + ":" + std::to_string(lineno) + "\t" + label +
         ": " + message;
}

namespace {

// "YYYY-mm-dd HH:MM:SS" at the start of line: each character of the shape is
// a digit up to the one given ('9' any digit), or the separator itself.
bool starts_with_stamp(const std::string &line) {
  static constexpr char kShape[] = "9999-99-99 29:59:69";
  if (line.size() < sizeof kShape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const char want = kShape[i];
    const char got = line[i];
    const bool ok = want >= '0' && want <= '9' ? got >= '0' && got <= want : got == want;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

::testing::AssertionResult is_file_line(const std::string &line, const std::string &tail) {
  constexpr std::size_t kStampLen = 19;
  if (!starts_with_stamp(line)) {
    return ::testing::AssertionFailure() << "no timestamp at the start of \"" << line << "\"";
  }
  if (line.substr(kStampLen) != tail) {
    return ::testing::AssertionFailure() << "after the timestamp \"" << line.substr(kStampLen)
                                         << "\", expected \"" << tail << "\"";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult logged_once(const std::string &console, const std::string &file,
                                       const std::string &fname, int lineno,
                                       const std::string &label, const std::string &message) {
  const std::string want = console_line(fname, lineno, label, message);
  if (console != want) {
    return ::testing::AssertionFailure() << "console \"" << console.substr(0, 200)
                                         << "\", expected \"" << want.substr(0, 200) << "\"";
  }
  const auto lines = split_lines(file);
  if (lines.size() != 1) {
    return ::testing::AssertionFailure() << lines.size() << " file lines, expected 1";
  }
  return is_file_line(lines[0], file_line_tail(getpid(), fname, lineno, label,
                                               message.substr(0, message.size() - 1)));
}

}  // namespace dyntest
