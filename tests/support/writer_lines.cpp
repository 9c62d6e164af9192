// SPDX-License-Identifier: MIT
#include "writer_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "dyn_log.h"
#include "line_checks.h"
#include "scratch_dir.h"

namespace dyntest {

std::string writer_message(int writer, int seq, std::size_t payload_len) {
  const char letter = static_cast<char>('a' + (writer * 7 + seq) % 26);
  return "w" + std::to_string(writer) + " s" + std::to_string(seq) + " " +
         std::string(payload_len, letter);
}

void log_writer_line(int writer, int seq, std::size_t payload_len) {
  log_printf(2, kWriterSource, writer, "%s\n", writer_message(writer, seq, payload_len).c_str());
}

void log_writer_lines(int writer, int count, std::size_t payload_len) {
  for (int seq = 0; seq < count; ++seq) log_writer_line(writer, seq, payload_len);
}

void run_writer_threads(int first, int threads, int count, std::size_t payload_len) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back(log_writer_lines, first + t, count, payload_len);
  }
  for (std::thread &t : running) t.join();
}

namespace {

// "YYYY-mm-dd HH:MM:SS": digits and separators in their places.
bool is_stamp(const std::string &line) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (line.size() < sizeof kShape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

bool parse_line(const std::string &line, std::size_t payload_len, pid_t *pid, int *writer,
                int *seq) {
  constexpr std::size_t kStampLen = 19;
  if (!is_stamp(line)) return false;
  int lineno = 0;
  if (std::sscanf(line.c_str() + kStampLen, " (%d):rel.c:%d\t   INFO: w%d s%d ", pid, &lineno,
                  writer, seq) != 4) {
    return false;
  }
  const std::string tail = file_line_tail(*pid, kWriterSource, *writer, "   INFO",
                                          writer_message(*writer, *seq, payload_len));
  return *writer == lineno && line.compare(kStampLen, std::string::npos, tail) == 0;
}

}  // namespace

void read_writer_lines(const std::string &text, std::size_t payload_len, WriterLog &log) {
  for (const std::string &line : split_lines(text)) {
    ++log.lines;
    pid_t pid = 0;
    int writer = 0;
    int seq = 0;
    if (parse_line(line, payload_len, &pid, &writer, &seq)) {
      log.seqs[WriterId(pid, writer)].push_back(seq);
    } else {
      log.bad_lines.push_back(line.substr(0, 200));
    }
  }
}

SharedOutput::SharedOutput(std::string path) : path_(std::move(path)) {
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("cannot create " + path_);
}

SharedOutput::~SharedOutput() { close(fd_); }

void SharedOutput::adopt() const {
  dup2(fd_, STDOUT_FILENO);
  dup2(fd_, STDERR_FILENO);
}

std::string SharedOutput::text() const { return read_file(path_); }

std::size_t count_of(const std::string &text, const std::string &needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace dyntest
