// SPDX-License-Identifier: MIT
// A set-user-ID root client run by another user (nobody, uid 65534) ignores
// the variables that user sets for it: QZ_STORE (a store the user made,
// naming a file of the user's choice in a folder only root may write),
// QZ_TIMEOUT_MS and DYNLOG_SYNC_LEVEL count as unset, so the client looks
// for the default store, waits the default time for a locked one and syncs
// no line. The same program without the set-user-ID bit, run by the same
// user, follows all three. The client (environment_client) is copied into
// the test's folder, given to root and marked set-user-ID there.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "hidden_store.h"
#include "log_store_fields.h"
#include "scratch_dir.h"
#include "store_admin.h"

namespace dyntest {
namespace {

constexpr uid_t kOtherUser = 65534;
constexpr int kUsersTimeoutMs = 2500;
constexpr int kDefaultTimeoutMs = 1000;

// What the client printed, line by line (other lines, such as the library's
// open-failure text on standard output, are left out).
struct ClientSaw {
  std::string apply;
  int syncs = -1;
  long long wait_ms = -1;
  int opened = -1;
};

ClientSaw parse(const std::string &out) {
  ClientSaw saw;
  std::string::size_type start = 0;
  while (start < out.size()) {
    std::string::size_type end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.rfind("apply ", 0) == 0) saw.apply = line;
    std::sscanf(line.c_str(), "syncs %d", &saw.syncs);
    std::sscanf(line.c_str(), "wait %lld opened %d", &saw.wait_ms, &saw.opened);
  }
  return saw;
}

// Runs program as the other user (its groups only) with exactly env, its
// standard error to the file errors; returns its standard output, empty
// when it did not exit 0.
std::string run_as_other_user(const std::string &program, const std::vector<std::string> &args,
                              const std::vector<std::string> &env, const std::string &errors) {
  int out[2];
  if (pipe(out) != 0) return "";
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = env;
  const pid_t pid = start_child([&] {
    dup2(out[1], 1);
    close(out[0]);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0 || dup2(err, 2) != 2) return 125;
    const gid_t group = kOtherUser;
    if (setgroups(1, &group) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
      return 126;
    }
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    return 127;
  });
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  const int status = wait_child(pid);
  EXPECT_EQ(status, 0) << program;
  return status == 0 ? text : "";
}

bool copy_file(const std::string &from, const std::string &to, mode_t mode) {
  write_file(to, read_file(from));
  return chown(to.c_str(), 0, 0) == 0 && chmod(to.c_str(), mode) == 0;
}

class SetuidEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making a set-user-ID root program needs root";
    if (std::getenv("DYNLOG_TEST_EMULATOR") != nullptr) {
      GTEST_SKIP() << "under an emulator the kernel does not exec the client itself, so its "
                      "set-user-ID bit has no effect";
    }
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    if ((fs.f_flag & ST_NOSUID) != 0) {
      GTEST_SKIP() << dir.path() << " is on a file system mounted nosuid: no program there runs "
                   << "set-user-ID";
    }
    // A client that ignores QZ_STORE would apply a store at the default
    // path and could write files outside the test's folder.
    const std::string hidden = dyntest::hide_file(QZTEST_DEFAULT_STORE);
    if (!hidden.empty()) GTEST_SKIP() << hidden;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }

  ScratchDir dir;
};

TEST_F(SetuidEnvironment, ASetuidClientIgnoresTheVariablesItsUserSets) {
  // The user's folder, with the user's own store in it; a folder only root
  // may write, in which the user's store names the log file.
  const std::string users = dir.file("u");
  const std::string roots = dir.file("r");
  const std::string picked = roots + "/p.log";
  ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
  ASSERT_EQ(chown(users.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(mkdir(roots.c_str(), 0755), 0);
  const std::string users_store = users + "/s.db";
  ASSERT_EQ(run_in_child([&] {
              if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return 2;
              if (!qzadmin::create_store(users_store).empty()) return 3;
              const std::vector<qzadmin::Field> fields = {
                  logschema::log_field("Telv", logschema::kLevelField, "LOG_DEBUG"),
                  logschema::log_field("Telv", logschema::kConsoleField, "false"),
                  logschema::log_field("Telv", logschema::kFileField, "true"),
                  logschema::log_field("Telv", logschema::kFileNameField, picked)};
              return qzadmin::set_fields(users_store, fields).empty() ? 0 : 4;
            }),
            0);

  // A store that root keeps locked while the clients run.
  const std::string locked = dir.file("l.db");
  ASSERT_EQ(qzadmin::create_store(locked), "");
  // Readable by the user, whose plain client waits for it (a store is made
  // for root and its group only).
  ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
  sqlite3 *lock = nullptr;
  ASSERT_EQ(sqlite3_open_v2(locked.c_str(), &lock, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(lock, "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  const std::string plain = dir.file("plain");
  const std::string setuid_root = dir.file("setuid");
  ASSERT_TRUE(copy_file(ENVIRONMENT_CLIENT_PATH, plain, 0755));
  ASSERT_TRUE(copy_file(ENVIRONMENT_CLIENT_PATH, setuid_root, 04755));
  const std::vector<std::string> env = {"QZ_STORE=" + users_store,
                                        "QZ_TIMEOUT_MS=" + std::to_string(kUsersTimeoutMs),
                                        "DYNLOG_SYNC_LEVEL=LOG_ERROR"};

  // Without the bit, the client follows the user's variables: it applies
  // the user's store (the file it names cannot be opened by this user), waits
  // the user's time and syncs the line.
  const ClientSaw followed =
      parse(run_as_other_user(plain, {locked, users + "/a.log"}, env, dir.file("plain.err")));
  EXPECT_EQ(followed.apply, "apply 0 level 1 console 0 file 1 name " + picked);
  EXPECT_EQ(followed.syncs, 1);
  EXPECT_GE(followed.wait_ms, kUsersTimeoutMs);
  EXPECT_EQ(followed.opened, 0);
  EXPECT_FALSE(file_exists(picked));

  // With it, the client runs as root and ignores them: the default store,
  // which is not there (so nothing is applied), the default wait, no sync.
  const ClientSaw ignored = parse(
      run_as_other_user(setuid_root, {locked, dir.file("b.log")}, env, dir.file("setuid.err")));
  EXPECT_EQ(ignored.apply, "apply 1 level 0 console 1 file 0 name ");
  const std::string cannot_open = "  ERROR: (DYNLOG) - Cannot initialize QZ Library.\n";
  EXPECT_NE(read_file(dir.file("setuid.err")).find(cannot_open), std::string::npos);
  EXPECT_EQ(ignored.syncs, 0);
  EXPECT_GE(ignored.wait_ms, kDefaultTimeoutMs);
  EXPECT_LT(ignored.wait_ms, kUsersTimeoutMs);
  EXPECT_EQ(ignored.opened, 0);
  // No file of the user's choosing was written by root.
  EXPECT_FALSE(file_exists(picked));
  // The client did run as root: its own log file, in a folder of root's (a
  // folder of the user's below /tmp would be refused), is root's.
  struct stat st;
  ASSERT_EQ(stat(dir.file("b.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0U);

  sqlite3_exec(lock, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(lock);
}

}  // namespace
}  // namespace dyntest
