// SPDX-License-Identifier: MIT
// One handle used from several threads and by child processes; several
// reader processes while another process writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "empty_store_fixture.h"
#include "log_store_fields.h"
#include "qzapi.h"

namespace qztest {
namespace {

using qzadmin::FieldType;

std::string read_ascii(void *handle, const char *field, qz_error *err) {
  char buf[64] = "";
  *err = qz_get_ascii(handle, "t", 0, field, buf, sizeof buf);
  return buf;
}

TEST_F(EmptyStoreTest, ThreadsShareOneHandleWhileValuesChange) {
  // A loaded machine can keep a read waiting behind the writer's commits for
  // longer than the default second; what is tested is what the reads give.
  const ScopedEnv patient_reads("QZ_TIMEOUT_MS", "60000");
  ASSERT_EQ(logschema::seed_log_defaults(store_), "");
  set("t", 0, "Name", FieldType::Ascii, "a");
  open();
  constexpr int kReaders = 4;
  constexpr int kReads = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      const std::string module = r % 2 == 0 ? "Telv" : "Hextoll";
      for (int i = 0; i < kReads; ++i) {
        bool apply = false;
        char level[16];
        qz_error name_err;
        const std::string name = read_ascii(handle_.get(), "Name", &name_err);
        if (qz_get_bool(handle_.get(), "tavLogCfg", 0, (module + "ConfigurationApply").c_str(),
                        &apply) != QZ_OK ||
            !apply ||
            qz_get_enum(handle_.get(), "tavLogCfg", 0, (module + "LogLevel").c_str(), level,
                        sizeof level) != QZ_OK ||
            std::string(level) != "LOG_INFO" || name_err != QZ_OK ||
            (name != "a" && name != "bb")) {
          ++failures;
        }
      }
    });
  }
  std::string write_error;
  threads.emplace_back([&] {
    for (int i = 0; i < 50 && write_error.empty(); ++i) {
      write_error =
          qzadmin::set_field(store_, "t", 0, "Name", FieldType::Ascii, i % 2 ? "a" : "bb");
    }
  });
  for (auto &t : threads) t.join();
  EXPECT_EQ(write_error, "");
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(EmptyStoreTest, ChildProcessKeepsUsingParentsHandle) {
  set("t", 0, "Name", FieldType::Ascii, "before");
  open();
  qz_error err;
  ASSERT_EQ(read_ascii(handle_.get(), "Name", &err), "before");
  void *handle = handle_.get();
  const std::string store = store_;
  const pid_t child = start_child([handle, store] {
    qz_error e;
    if (read_ascii(handle, "Name", &e) != "before" || e != QZ_OK) return 1;
    if (qzadmin::set_field(store, "t", 0, "Name", FieldType::Ascii, "from child") != "") return 2;
    if (read_ascii(handle, "Name", &e) != "from child" || e != QZ_OK) return 3;
    // Threads of the child share its connection too.
    std::atomic<int> bad{0};
    std::thread other([&] {
      qz_error te;
      if (read_ascii(handle, "Name", &te) != "from child") ++bad;
    });
    other.join();
    if (bad != 0) return 4;
    qz_destroy(handle);
    return 0;
  });
  EXPECT_EQ(wait_child(child), 0);
  // The parent's connection is untouched by the child's use and destroy.
  EXPECT_EQ(read_ascii(handle_.get(), "Name", &err), "from child");
  EXPECT_EQ(err, QZ_OK);
  // A grandchild of a child that never used the handle itself.
  const pid_t outer = start_child([handle] {
    const pid_t inner = start_child([handle] {
      qz_error e;
      return read_ascii(handle, "Name", &e) == "from child" && e == QZ_OK ? 0 : 1;
    });
    return wait_child(inner) == 0 ? 0 : 5;
  });
  EXPECT_EQ(wait_child(outer), 0);
}

// How many of this process's descriptors are open on path.
int descriptors_on(const std::string &path) {
  int n = 0;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) ++n;
  }
  return n;
}

TEST_F(EmptyStoreTest, AChildReadsThroughAConnectionOfItsOwn) {
  // A database connection is not to be used across fork(): the child's first
  // read opens a connection of its own, and leaves the one it inherited, and
  // the parent's use of it, alone.
  set("t", 0, "Name", FieldType::Ascii, "x");
  open();
  qz_error err;
  ASSERT_EQ(read_ascii(handle_.get(), "Name", &err), "x");
  const int in_parent = descriptors_on(store_);
  ASSERT_GE(in_parent, 1);
  void *handle = handle_.get();
  const std::string store = store_;
  const pid_t child = start_child([handle, store, in_parent] {
    if (descriptors_on(store) != in_parent) return 1;
    qz_error e;
    if (read_ascii(handle, "Name", &e) != "x" || e != QZ_OK) return 2;
    return descriptors_on(store) == 2 * in_parent ? 0 : 3;
  });
  EXPECT_EQ(wait_child(child), 0) << "3: the child used its parent's connection";
  EXPECT_EQ(read_ascii(handle_.get(), "Name", &err), "x");
  EXPECT_EQ(err, QZ_OK);
}

TEST_F(EmptyStoreTest, ChildSeesShutDownOfRemovedStore) {
  set("t", 0, "Name", FieldType::Ascii, "x");
  open();
  void *handle = handle_.get();
  const std::string store = store_;
  const pid_t child = start_child([handle, store] {
    if (unlink(store.c_str()) != 0) return 1;
    qz_error e;
    read_ascii(handle, "Name", &e);
    return e == QZ_SHUTDOWN ? 0 : 2;
  });
  EXPECT_EQ(wait_child(child), 0);
}

// Readers check that every update the writer makes is seen whole: the
// writer sets First and Second to the same counter in one transaction, so a
// read of one field never sees an update that a later read of the other has
// not.
int read_until_writer_done(const std::string &store, int done_fd, int ready_fd, int final_count) {
  Handle handle = open_store(store);
  if (handle == nullptr) return 10;
  bool told_ready = false;
  for (;;) {
    pollfd pfd{done_fd, POLLIN, 0};
    const bool writer_done = poll(&pfd, 1, 0) > 0;
    qz_error e1, e2, e3, e4;
    const long first = std::atol(read_ascii(handle.get(), "First", &e1).c_str());
    const long second = std::atol(read_ascii(handle.get(), "Second", &e2).c_str());
    const long second_again = std::atol(read_ascii(handle.get(), "Second", &e3).c_str());
    const long first_again = std::atol(read_ascii(handle.get(), "First", &e4).c_str());
    if (e1 != QZ_OK || e2 != QZ_OK || e3 != QZ_OK || e4 != QZ_OK) return 11;
    if (second < first || first_again < second_again || second_again < second) return 12;
    if (!told_ready) {
      if (write(ready_fd, "r", 1) != 1) return 13;
      told_ready = true;
    }
    if (writer_done) return first == final_count && second == final_count ? 0 : 14;
  }
}

TEST_F(EmptyStoreTest, ReaderProcessesSeeWholeUpdatesOnly) {
  // A loaded machine can keep a reader waiting behind the writer's commits
  // for longer than the default second; what is tested is that each read
  // sees an update whole, not how long it waits.
  const ScopedEnv patient_reads("QZ_TIMEOUT_MS", "60000");
  ASSERT_EQ(qzadmin::set_fields(store_, {{"t", 0, "First", FieldType::Ascii, "0"},
                                         {"t", 0, "Second", FieldType::Ascii, "0"}}),
            "");
  constexpr int kReaders = 3;
  constexpr int kUpdates = 150;
  int done[2], ready[2];
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(ready), 0);
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(start_child([&] {
      close(done[1]);
      close(ready[0]);
      return read_until_writer_done(store_, done[0], ready[1], kUpdates);
    }));
  }
  close(done[0]);
  close(ready[1]);
  char byte;
  for (int r = 0; r < kReaders; ++r) ASSERT_EQ(read(ready[0], &byte, 1), 1);
  for (int n = 1; n <= kUpdates; ++n) {
    const std::string value = std::to_string(n);
    ASSERT_EQ(qzadmin::set_fields(store_, {{"t", 0, "Second", FieldType::Ascii, value},
                                           {"t", 0, "First", FieldType::Ascii, value}}),
              "");
  }
  close(done[1]);  // readers see the end of the pipe: the writer is done
  close(ready[0]);
  for (pid_t pid : readers) EXPECT_EQ(wait_child(pid), 0);
}

}  // namespace
}  // namespace qztest
