// SPDX-License-Identifier: MIT
// A thread writing long lines while another thread keeps interrupting it with
// a signal whose handler is installed without SA_RESTART: every line arrives
// whole and none is lost, on a pipe, a FIFO and a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "test_scale.h"

namespace dyntest {
namespace {

constexpr std::size_t kLineBytes = 64 * 1024;

std::atomic<int> signals_caught{0};
void count_signal(int) { signals_caught.fetch_add(1, std::memory_order_relaxed); }

std::string big_message(int n) {
  return "n" + std::to_string(n) + " " + std::string(kLineBytes, static_cast<char>('a' + n % 26));
}

// Reads fd to its end on a thread of its own.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { run(); }) {}
  std::string finish() {
    thread_.join();
    return text_;
  }

 private:
  void run() {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        text_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int fd_;
  std::string text_;
  std::thread thread_;
};

// Logs lines 0 .. count-1 on one thread while another signals it.
void log_while_signalled(int count) {
  std::atomic<bool> done{false};
  std::thread logger([&] {
    // Starts once the signals reach it, so that even a short run is
    // interrupted however the threads are scheduled.
    while (signals_caught.load() == 0) sched_yield();
    for (int n = 0; n < count; ++n) log_printf(2, "sig.c", n, "%s\n", big_message(n).c_str());
    done = true;
  });
  const pthread_t target = logger.native_handle();
  while (!done.load()) {
    pthread_kill(target, SIGUSR1);
    sched_yield();
  }
  logger.join();
}

class SignalledWriter : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    struct sigaction sa = {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR or a short count
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_action), 0);
    signals_caught = 0;
    count = scaled(200, 20);
  }
  void TearDown() override {
    sigaction(SIGUSR1, &old_action, nullptr);
    SettingsTest::TearDown();
  }

  void expect_console_lines(const std::string &text) {
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      ASSERT_EQ(lines[n] + "\n", console_line("sig.c", n, "   INFO", big_message(n) + "\n"))
          << "line " << n;
    }
  }

  void expect_file_lines(const std::string &text) {
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      ASSERT_TRUE(
          is_file_line(lines[n], file_line_tail(getpid(), "sig.c", n, "   INFO", big_message(n))))
          << "line " << n;
    }
  }

  struct sigaction old_action = {};
  int count = 0;
};

TEST_F(SignalledWriter, ConsoleOnAPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int saved_err = dup(STDERR_FILENO);
  dup2(p[1], STDERR_FILENO);
  close(p[1]);
  Drain drain(p[0]);
  set_settings(0, 1, 0, "");
  log_while_signalled(count);
  dup2(saved_err, STDERR_FILENO);  // the pipe's last write end goes
  close(saved_err);
  const std::string text = drain.finish();
  close(p[0]);
  EXPECT_GT(signals_caught.load(), 0);
  expect_console_lines(text);
}

TEST_F(SignalledWriter, FileOnAFifo) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A write end of our own keeps the reader from seeing the end of the
  // stream between two messages, each of which opens and closes the FIFO.
  const int keep_open = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(keep_open, 0);
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  Drain drain(reader);
  set_settings(0, 0, 1, fifo);
  log_while_signalled(count);
  close(keep_open);
  const std::string text = drain.finish();
  close(reader);
  EXPECT_GT(signals_caught.load(), 0);
  expect_file_lines(text);
}

TEST_F(SignalledWriter, RegularFile) {
  // 200 lines of 64 KiB rotate the file more than once; keep below the limit.
  count = scaled(14, 5);
  set_settings(0, 0, 1, log_path);
  log_while_signalled(count);
  EXPECT_GT(signals_caught.load(), 0);
  expect_file_lines(read_file(log_path));
}

}  // namespace
}  // namespace dyntest
