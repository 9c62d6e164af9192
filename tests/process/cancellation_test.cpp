// SPDX-License-Identifier: MIT
// A thread cancelled while it logs or applies: the call runs to its end and
// the thread is cancelled at its next cancellation point after it, so no lock
// is left taken and nothing is half done. Each case runs in a child process
// under an alarm, so a lock left taken fails the case instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;
using Cancellation = ConnectedStoreTest;

// Child exit statuses.
enum Outcome { kCancelledAfter = 0, kNotCancelled = 1, kCancelledInside = 2, kWrongResult = 3 };

struct CancelledCall {
  std::function<void()> call;
  bool returned = false;
};

// Runs the call on a thread that has a cancellation request pending from the
// start; it must be acted on at pthread_testcancel, after the call.
Outcome call_with_cancel_pending(const std::function<void()> &call) {
  CancelledCall run{call};
  pthread_t thread;
  auto body = [](void *arg) -> void * {
    auto *r = static_cast<CancelledCall *>(arg);
    pthread_cancel(pthread_self());
    r->call();
    r->returned = true;
    pthread_testcancel();
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, body, &run) != 0) return kWrongResult;
  void *result = nullptr;
  pthread_join(thread, &result);
  if (result != PTHREAD_CANCELED) return kNotCancelled;
  return run.returned ? kCancelledAfter : kCancelledInside;
}

// The outcome, or kWrongResult when the call's result is not right.
int result(Outcome outcome, bool right) {
  return outcome != kCancelledAfter ? outcome : right ? kCancelledAfter : kWrongResult;
}

// Both locks are free: a message and an apply from this thread complete.
bool locks_are_free(const std::string &log_path) {
  set_settings(0, 0, 1, log_path);
  log_printf(2, "cancel.c", 9, "after\n");
  set_log_level(false, "Telv", "dlcancel");
  return read_file(log_path).find(":cancel.c:9\t   INFO: after\n") != std::string::npos;
}

TEST_F(Cancellation, TheCallCompletesAndTheThreadIsCancelledAfterIt) {
  set("TelvLogLevel", FieldType::Enum, "LOG_ERROR");
  set("TelvLogToConsole", FieldType::Bool, "false");
  set("TelvLogToFile", FieldType::Bool, "true");
  set("TelvLogFileName", FieldType::Ascii, log_path);
  const std::string path = log_path;
  struct Case {
    const char *what;
    std::function<int()> run;  // an Outcome
  };
  const Case cases[] = {
      {"console and file line",
       [path] {
         set_settings(0, 1, 1, path);
         Outcome outcome = kWrongResult;
         const Captured got = capture_output([&] {
           outcome = call_with_cancel_pending([] { log_printf(3, "cancel.c", 1, "line\n"); });
         });
         return result(outcome, got.err == console_line("cancel.c", 1, "WARNING", "line\n") &&
                                    read_file(path).find(":cancel.c:1\tWARNING: line\n") !=
                                        std::string::npos);
       }},
      {"console on a pipe nobody drains (the bounded wait)",
       [path] {
         int p[2];
         if (pipe2(p, O_NONBLOCK) != 0) return static_cast<int>(kWrongResult);
         const std::string filler(65536, 'f');
         while (write(p[1], filler.data(), filler.size()) > 0) {
         }
         dup2(p[1], STDERR_FILENO);
         set_settings(0, 1, 1, path);
         const Outcome outcome =
             call_with_cancel_pending([] { log_printf(3, "cancel.c", 2, "stuck\n"); });
         return result(outcome,
                       read_file(path).find(":cancel.c:2\tWARNING: stuck\n") != std::string::npos);
       }},
      {"apply from the store",
       [path] {
         set_settings(0, 0, 0, "");
         const Outcome outcome =
             call_with_cancel_pending([] { set_log_level(false, "Telv", "dlcancel"); });
         return result(outcome, __log_level == 4 && __log_to_file == 1 && __log_to_console == 0 &&
                                    path == __log_file_name);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(log_path.c_str());
    const int status = run_in_child([&] {
      alarm(20);
      const int outcome = c.run();
      if (outcome != kCancelledAfter) return outcome;
      return locks_are_free(path) ? 0 : static_cast<int>(kWrongResult);
    });
    EXPECT_EQ(status, 0) << "1: not cancelled, 2: cancelled inside the call, 3: wrong result, "
                         << 128 + SIGALRM << ": a lock was left taken";
  }
}

}  // namespace
}  // namespace dyntest
