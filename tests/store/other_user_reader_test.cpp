// SPDX-License-Identifier: MIT
// A store made by root as a device's image build makes it (folder 0755,
// file 0640, its group that of the daemons that read it) and read by
// processes of another user in that group (nobody, uid and gid 65534), which
// may read the file and may write nothing in its folder, while root writes:
// every reader opens the store, reads every write whole, and leaves no file
// behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "env_and_handles.h"
#include "qzapi.h"
#include "store_admin.h"

namespace qztest {
namespace {

using qzadmin::FieldType;

constexpr uid_t kNobody = 65534;
constexpr int kValueSize = 200;
constexpr int kWrites = 60;
constexpr int kReaders = 3;

// A value every byte of which is the same letter: a read that mixed two
// writes would show two letters.
std::string value_of_write(int write) { return std::string(kValueSize, 'a' + write % 26); }

// Child exit statuses of a reader.
enum ReaderStatus {
  kReadAll = 0,
  kStillRoot = 2,
  kCannotOpen = 3,
  kReadFailed = 4,
  kTornValue = 5,
  kFolderWritable = 6
};

// Becomes nobody, opens the store (or uses the handle its parent opened as
// root, which it then opens again as nobody), tells the parent on ready (one
// byte), then reads the value until it has seen the last write.
int read_as_nobody(const std::string &folder, const std::string &store, void *inherited,
                   int ready) {
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() != kNobody) {
    return kStillRoot;
  }
  if (::access(folder.c_str(), W_OK) == 0) return kFolderWritable;
  Handle own(inherited == nullptr ? qz_init_ex(store.c_str()) : nullptr);
  void *handle = inherited != nullptr ? inherited : own.get();
  if (handle == nullptr) return kCannotOpen;
  const std::string last = value_of_write(kWrites - 1);
  for (int reads = 0; reads < 200000; ++reads) {
    if (reads == 1 && ::write(ready, "r", 1) != 1) return kReadFailed;
    char buf[kValueSize + 8];
    if (qz_get_ascii(handle, "t", 0, "value", buf, sizeof buf) != QZ_OK) return kReadFailed;
    const std::string got(buf);
    if (got.size() != static_cast<size_t>(kValueSize) ||
        got.find_first_not_of(got[0]) != std::string::npos) {
      return kTornValue;
    }
    if (got == last) return kReadAll;
  }
  return kReadFailed;
}

std::set<std::string> names_in(const std::string &folder) {
  std::set<std::string> names;
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

class OtherUserReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a store another user may only read";
    // As a root shell would: umask 022.
    const mode_t old_mask = ::umask(022);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string created = qzadmin::create_store(store_, kNobody);
    ::umask(old_mask);
    ASSERT_EQ(created, "");
    ASSERT_EQ(qzadmin::set_field(store_, "t", 0, "value", FieldType::Ascii, value_of_write(0)), "");
  }

  ScratchDir dir_;
  std::string store_ = dir_.file("config.db");
};

TEST_F(OtherUserReaderTest, ReadersOfAnotherUserSeeEveryWriteWholeWhileRootWrites) {
  struct stat st;
  ASSERT_EQ(::stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  EXPECT_EQ(st.st_uid, 0U);
  EXPECT_EQ(st.st_gid, kNobody);

  // A loaded machine can keep a reader waiting behind root's commits for
  // longer than the default second; what is tested is that each read sees a
  // write whole, not how long it waits.
  const ScopedEnv patient_reads("QZ_TIMEOUT_MS", "60000");
  // The readers open the store while no other connection is open, as a
  // daemon started at boot does, and read once before root writes; one
  // uses a handle its parent opened as root before it forked and dropped
  // its privileges, as a daemon's worker may.
  Handle parents = open_store(store_);
  ASSERT_NE(parents, nullptr);
  char first[kValueSize + 8];
  ASSERT_EQ(qz_get_ascii(parents.get(), "t", 0, "value", first, sizeof first), QZ_OK);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    void *inherited = r == 0 ? parents.get() : nullptr;
    readers.push_back(
        start_child([&] { return read_as_nobody(dir_.path(), store_, inherited, ready[1]); }));
  }
  parents.reset();
  ::close(ready[1]);
  char byte;
  for (int r = 0; r < kReaders && ::read(ready[0], &byte, 1) == 1; ++r) {
  }
  ::close(ready[0]);
  // Each write is one transaction over two fields: the value, and a
  // counter no reader reads, so that every commit rewrites more than one
  // row.
  for (int w = 1; w < kWrites; ++w) {
    ASSERT_EQ(qzadmin::set_fields(store_, {{"t", 0, "value", FieldType::Ascii, value_of_write(w)},
                                           {"t", 0, "count", FieldType::Ascii, std::to_string(w)}}),
              "")
        << "write " << w;
    ::usleep(2000);
  }
  for (pid_t reader : readers) {
    EXPECT_EQ(wait_child(reader), kReadAll)
        << "2: could not become nobody, 3: qz_init_ex gave NULL, 4: a read failed, "
           "5: a torn value, 6: nobody may write the folder";
  }
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"config.db"})
      << "a reader or writer left a file beside the store";
}

TEST_F(OtherUserReaderTest, AWalStoreOfAnEarlierVersionTakesARollbackJournalAtTheNextWrite) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const auto nobody_opens = [&] {
    return dyntest::run_in_child([&] {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return kStillRoot;
      return qz_init_ex(store_.c_str()) != nullptr ? kReadAll : kCannotOpen;
    });
  };
  EXPECT_EQ(nobody_opens(), kCannotOpen) << "a WAL store needs its -shm file written";
  ASSERT_EQ(qzadmin::set_field(store_, "t", 0, "value", FieldType::Ascii, value_of_write(1)), "");
  EXPECT_EQ(nobody_opens(), kReadAll);
}

}  // namespace
}  // namespace qztest
