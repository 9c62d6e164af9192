// SPDX-License-Identifier: MIT
// Numbered lines written by many writers (processes x threads) and the
// checks that read them back.
#ifndef DYNLOG_TEST_WRITER_LINES_H
#define DYNLOG_TEST_WRITER_LINES_H

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dyntest {

// Source name the writers pass to log_printf; the line number is the writer.
constexpr char kWriterSource[] = "rel.c";

// The message of line seq of writer: "w<writer> s<seq> " and payload_len
// copies of a letter that depends on both, so that a line spliced from two
// messages no longer matches.
std::string writer_message(int writer, int seq, std::size_t payload_len);

// Logs line seq of writer at level 2.
void log_writer_line(int writer, int seq, std::size_t payload_len);

// Logs lines 0 .. count-1 of writer.
void log_writer_lines(int writer, int count, std::size_t payload_len);

// Starts threads writers numbered first .. first+threads-1, each logging
// count lines, and joins them.
void run_writer_threads(int first, int threads, int count, std::size_t payload_len);

// Who wrote a file line: (pid, writer).
using WriterId = std::pair<pid_t, int>;

// The sequence numbers found per writer, in file order, and the lines that
// are not a whole writer line.
struct WriterLog {
  std::map<WriterId, std::vector<int>> seqs;
  std::vector<std::string> bad_lines;
  std::size_t lines = 0;
};

// Parses the lines of text (a log file's contents), appending to log.
void read_writer_lines(const std::string &text, std::size_t payload_len, WriterLog &log);

// A file every child started with start_output_child() sends its standard
// output and standard error to (appending, so nothing is overwritten).
class SharedOutput {
 public:
  explicit SharedOutput(std::string path);
  ~SharedOutput();
  SharedOutput(const SharedOutput &) = delete;
  SharedOutput &operator=(const SharedOutput &) = delete;

  // In a child: points descriptors 1 and 2 at the file.
  void adopt() const;
  std::string text() const;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int fd_;
};

// How often needle occurs in text.
std::size_t count_of(const std::string &text, const std::string &needle);

}  // namespace dyntest

#endif
