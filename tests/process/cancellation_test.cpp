// SPDX-License-Identifier: MIT
// A thread cancelled while it logs or applies: the call runs to its end and
// the thread is cancelled at its next cancellation point after it, so no lock
// is left taken and nothing is half done. Each case runs in a child process
// under an alarm, so a lock left taken fails the case instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <random>
#include <string>

#include "cancelled_looper.h"
#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "seeded_store_fixture.h"
#include "test_scale.h"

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

// A thread that logs without pause, cancellable at any instruction; in_line
// is 1 from just before each call until it returned.
// Logs lines of 4 KiB, as another process sharing the file, until one
// rotates it (its text on standard error) or the file could have been
// rotated twice over.
bool another_process_rotates(const std::string &log_path) {
  const std::string err_path = log_path + ".err";
  return run_in_child([&] {
           alarm(60);
           const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
           dup2(err, STDERR_FILENO);
           const std::string line(4096, 'o');
           for (int i = 0; i < 600; ++i) {
             log_printf(3, "other.c", 1, "%s\n", line.c_str());
             if (read_file(err_path).find("File renamed successfully.\n") != std::string::npos) {
               return 0;
             }
           }
           return 1;
         }) == 0;
}

TEST_F(Cancellation, AsynchronousCancelsLeaveNoDescriptorAndNoLock) {
  // Threads with asynchronous cancellation log lines of 2 KB without pause
  // to a file that rotates every few hundred lines, and are cancelled at
  // random points, until enough of the cancels came while a line was in
  // progress. Cancellation is off for the whole of a line: each such thread
  // is cancelled as its call returns, with nothing open and no lock taken.
  const std::string path = log_path;
  const int wanted = scaled(400, 40);
  const int status = run_in_child([&] {
    alarm(600);
    set_settings(0, 0, 1, path);
    const int err = open("/dev/null", O_WRONLY);
    dup2(err, STDERR_FILENO);  // the rotations' texts
    close(err);
    // A line of each kind first: the dynamic linker binds the calls of a
    // line on its first use, outside anything the library can hold off.
    log_printf(3, "cancel.c", 4, "%s\n", "first");
    log_printf(3, "cancel.c", 4, "%5d %s\n", 1, "first");
    const int before = open_descriptors();
    std::mt19937 random(12345);
    int landed = 0;
    for (int cancels = 0; landed < wanted; cancels += 2) {
      if (cancels > 100 * wanted) return 4;  // the cancels never came inside a line
      CancelledLooper loopers[2] = {};
      for (CancelledLooper &looper : loopers) {
        if (pthread_create(&looper.thread, nullptr, log_until_cancelled, &looper) != 0) return 5;
      }
      usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
      for (CancelledLooper &looper : loopers) {
        pthread_cancel(looper.thread);
        // It never returns: joined, it was cancelled (glibc gives the
        // join a null result, not PTHREAD_CANCELED, when the request is
        // acted on as cancellation is enabled again).
        pthread_join(looper.thread, nullptr);
        if (!looper.cleaned_up) return 7;  // not unwound through the library's frames
        if (__atomic_load_n(&looper.in_line, __ATOMIC_RELAXED) == 1) ++landed;
      }
    }
    if (open_descriptors() != before) return 1;
    log_printf(2, "cancel.c", 9, "after\n");
    const std::string after = ":cancel.c:9\t   INFO: after\n";
    if (read_file(path).find(after) == std::string::npos &&
        read_file(path + ".1").find(after) == std::string::npos) {
      return 2;
    }
    return another_process_rotates(path) ? 0 : 3;
  });
  EXPECT_EQ(status, 0)
      << "1: a descriptor left open, 2: the next line not written, 3: no "
         "rotation by another process, 4: no cancel came inside a line, 7: a cleanup handler "
         "not run, "
      << 128 + SIGALRM << ": a lock was left taken";
}

}  // namespace
}  // namespace dyntest
