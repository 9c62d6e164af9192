// SPDX-License-Identifier: MIT
// Logging from a thread with the smallest stack the system allows: every
// destination, every way a line is built (the plain formatter, the C
// library's, a line longer than the line buffer, a line with no memory left
// for it), and every line arrives whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DYNLOG_SANITIZED 1
#else
#define DYNLOG_SANITIZED 0
#endif

namespace dyntest {
namespace {

// Runs body on a thread whose stack is PTHREAD_STACK_MIN bytes. A stack
// overflow kills the calling process with SIGSEGV.
void on_smallest_stack(const std::function<void()> &body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN), 0);
  pthread_t thread;
  auto run = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()> *>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Longer than the line buffer, and than the C library's threshold for
// giving an allocation a mapping of its own; four of them stay below the
// rotation limit.
const std::string &big_text() {
  static const std::string big(200000, 'b');
  return big;
}

// A format that ends in a lone '%', as long as big_text().
const std::string &refused_format() {
  static const std::string text = big_text() + "%";
  return text;
}

// Equal texts, or where they first differ (they may be long).
::testing::AssertionResult same_text(const std::string &got, const std::string &want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << want.size() << ", first difference at byte " << at
         << ": \"" << got.substr(at, 40) << "\" instead of \"" << want.substr(at, 40) << "\"";
}

struct Message {
  const char *what;
  std::string fname;
  std::string text;  // what the message formats to, newline included
  std::function<void(const char *fname)> log;
};

// Child exit statuses.
constexpr int kDone = 0;
constexpr int kNotReached = 3;  // the prepared condition could not be made

class SmallStack : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (DYNLOG_SANITIZED) GTEST_SKIP() << "sanitizer instrumentation enlarges every frame";
    console_path = dir.file("console");
  }

  // Logs every message to both destinations from a small-stack thread in a
  // child (console into console_path), after prepare has run on that thread
  // (false: the condition it makes could not be made), then checks both
  // copies byte for byte. Returns the child's status.
  int expect_whole_lines(
      const std::vector<Message> &messages,
      const std::function<bool()> &prepare = [] { return true; }) {
    const pid_t child = start_child([&] {
      const int console = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(console, STDERR_FILENO);
      set_settings(0, 1, 1, log_path);
      // One arena for every thread, large blocks always mapped on their own
      // and freed memory given back: a cap on the address space then holds
      // for the small-stack thread's allocations too.
      mallopt(M_ARENA_MAX, 1);
      mallopt(M_MMAP_THRESHOLD, 128 * 1024);
      mallopt(M_TRIM_THRESHOLD, 0);
      malloc_trim(0);
      int status = kDone;
      on_smallest_stack([&] {
        if (!prepare()) {
          status = kNotReached;
          return;
        }
        for (const Message &m : messages) m.log(m.fname.c_str());
      });
      return status;
    });
    const int status = wait_child(child);
    if (status != kDone) return status;
    std::string console;
    for (const Message &m : messages) console += console_line(m.fname, 7, "WARNING", m.text);
    EXPECT_TRUE(same_text(read_file(console_path), console)) << "the console copies";
    const auto lines = split_lines(read_file(log_path));
    EXPECT_EQ(lines.size(), messages.size());
    for (std::size_t i = 0; i < lines.size() && i < messages.size(); ++i) {
      const Message &m = messages[i];
      constexpr std::size_t kStampLen = 19;
      EXPECT_TRUE(is_file_line(lines[i].substr(0, kStampLen), "")) << m.what;
      EXPECT_TRUE(same_text(
          lines[i].substr(kStampLen),
          file_line_tail(child, m.fname, 7, "WARNING", m.text.substr(0, m.text.size() - 1))))
          << m.what;
    }
    return status;
  }

  std::string console_path;
};

TEST_F(SmallStack, EveryDestinationAndEveryKindOfLine) {
  static const std::string long_name(20000, 'n');
  const std::vector<Message> messages = {
      {"plain directives", "s.c", "n=12 s=text\n",
       [](const char *f) { log_printf(3, f, 7, "n=%d s=%s\n", 12, "text"); }},
      {"the C library's formatter", "s.c", " 1.50|00042|-7\n",
       [](const char *f) { log_printf(3, f, 7, "%5.2f|%05ld|%lld\n", 1.5, 42L, -7LL); }},
      {"longer than the line buffer", "s.c", big_text() + "\n",
       [](const char *f) { log_printf(3, f, 7, "%s\n", big_text().c_str()); }},
      {"a source name longer than the line buffer", long_name, "x\n",
       [](const char *f) { log_printf(3, f, 7, "x\n"); }},
  };
  EXPECT_EQ(expect_whole_lines(messages), kDone);
}

// Formats as they may reach the library from outside the program.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

TEST_F(SmallStack, ALongLineWithNoMemoryLeftForIt) {
  // The address space capped at what the process uses and the heap used up:
  // the line's buffer cannot be had, and the line is written in pieces,
  // still whole.
  const std::string long_store_format = std::string(600, 'f') + "%n|\n";
  const std::vector<Message> messages = {
      {"no memory, the C library's formatter", "s.c", big_text() + "|1.5\n",
       [](const char *f) { log_printf(3, f, 7, "%s|%.1f\n", big_text().c_str(), 1.5); }},
      {"no memory, a long source name", std::string(20000, 'n'), big_text() + "\n",
       [](const char *f) { log_printf(3, f, 7, "%s\n", big_text().c_str()); }},
      {"no memory, a store directive", "s.c", big_text() + "|\n",
       [](const char *f) {
         static int stored = -1;
         log_printf(3, f, 7, "%s%n|\n", big_text().c_str(), &stored);
         if (stored != -1) std::abort();
       }},
      {"no memory, a long store format", "s.c", std::string(600, 'f') + "|\n",
       [&long_store_format](const char *f) {
         static int stored = -1;
         log_printf(3, f, 7, long_store_format.c_str(), &stored);
         if (stored != -1) std::abort();
       }},
      {"no memory, a format the C library refuses", "s.c", refused_format() + "\n",
       [](const char *f) { log_printf(3, f, 7, refused_format().c_str()); }},
      {"the line after it", "s.c", "next\n", [](const char *f) { log_printf(3, f, 7, "next\n"); }},
  };
  const int status = expect_whole_lines(messages, [] {
    struct rlimit cap = {0, RLIM_INFINITY};
    getrlimit(RLIMIT_AS, &cap);
    // The size in use, from the pages the process maps now.
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    cap.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) return false;
    // What the heap still has free is taken too, and kept.
    for (std::size_t block = 64 * 1024; block >= 16; block /= 4) {
      while (std::malloc(block) != nullptr) {
      }
    }
    void *probe = std::malloc(big_text().size());
    std::free(probe);
    return probe == nullptr;
  });
  if (status == kNotReached)
    GTEST_SKIP() << "the address space limit does not hold here (emulated?)";
  EXPECT_EQ(status, kDone);
}

#pragma GCC diagnostic pop

}  // namespace
}  // namespace dyntest
