#include "line_checks.h"

#include <regex>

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

::testing::AssertionResult is_file_line(const std::string &line, const std::string &tail) {
  static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} [0-2]\d:[0-5]\d:[0-6]\d)");
  constexpr std::size_t kStampLen = 19;
  if (line.size() < kStampLen || !std::regex_match(line.substr(0, kStampLen), stamp)) {
    return ::testing::AssertionFailure() << "no timestamp at the start of \"" << line << "\"";
  }
  if (line.substr(kStampLen) != tail) {
    return ::testing::AssertionFailure() << "after the timestamp \"" << line.substr(kStampLen)
                                         << "\", expected \"" << tail << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace dyntest
