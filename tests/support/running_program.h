// SPDX-License-Identifier: MIT
// A program that runs beside the test: fed through a pipe on its standard
// input, its standard output and error collected in files, signalled and
// waited for by the test.
#ifndef DYNLOG_TEST_RUNNING_PROGRAM_H
#define DYNLOG_TEST_RUNNING_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace dyntest {

class RunningProgram {
 public:
  // Where the program is one the build made, say so: under an emulator
  // (DYNLOG_TEST_EMULATOR, cross-built tests) it then runs under that
  // emulator; a program of the build machine (sqlite3, say) runs as it is.
  enum class Built { ByTheBuild, OnTheMachine };

  // Starts program with args; env entries "NAME=value" are set for it. A
  // program of the machine is looked up on PATH.
  RunningProgram(Built built, const std::string &program, const std::vector<std::string> &args,
                 const std::vector<std::string> &env = {});
  // Closes its input, kills it if it still runs and waits for it.
  ~RunningProgram();
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;

  // false when the program could not be started (e.g. not installed).
  bool started() const;
  void send(const std::string &text);
  void close_input();
  void signal(int sig);
  // Waits up to seconds for text to show in the output (standard output
  // when from_err is false); true when it did.
  bool wait_for_output(const std::string &text, double seconds, bool from_err = false) const;
  std::string out() const;
  std::string err() const;
  // Waits for the program to end: its exit status, or 128 + signal number.
  int wait();

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace dyntest

#endif
