// SPDX-License-Identifier: MIT
// Who may open a store and what its names make root's daemons write, tried
// as another user would try them (nobody, uid 65534): the store's mode and
// its journal's, a store planted before root's init, log file names that
// are devices or lie in system folders, and check's report of the places on
// the store's path that others may write.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "qzapi.h"
#include "qzcfg_fixture.h"
#include "store_admin.h"

namespace qztest {
namespace {

std::string user_name(uid_t uid) {
  const passwd *pw = ::getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  const group *gr = ::getgrgid(gid);
  return gr != nullptr ? gr->gr_name : std::to_string(gid);
}

// Runs body as nobody in a child; true when it returned true.
bool as_nobody(const std::function<bool()> &body) {
  return dyntest::run_in_child([&] {
           if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 2;
           return body() ? 0 : 1;
         }) == 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

struct stat status_of(const std::string &path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

class QzcfgAccessTest : public QzcfgTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to try the store as another user";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }
};

TEST_F(QzcfgAccessTest, AStoreAndItsJournalAreOpenToRootAndTheStoresGroupOnly) {
  // Whatever the umask: none at all here.
  const mode_t old_mask = ::umask(0);
  const dyntest::ProgramResult init = qzcfg({"init"});
  ::umask(old_mask);
  expect_ok(init, "");
  const struct stat st = status_of(store_);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  EXPECT_EQ(st.st_uid, 0U);
  EXPECT_EQ(st.st_gid, ::getegid());

  // The journal SQLite keeps while root writes has the store's mode and group.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "BEGIN IMMEDIATE; INSERT INTO qz_field(tbl, idx, name, type, value) "
                         "VALUES('t', 0, 'f', 'ascii', 'v');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  const struct stat journal = status_of(store_ + "-journal");
  sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(journal.st_mode & 07777, 0640U);
  EXPECT_EQ(journal.st_uid, 0U);
  EXPECT_EQ(journal.st_gid, st.st_gid);

  // Another user opens the store in no way, so holds no read open that would
  // stall root's writes (qzcfg log would give up after 5 s, "database is
  // locked").
  EXPECT_TRUE(as_nobody([&] {
    const int fd = ::open(store_.c_str(), O_RDONLY);
    if (fd >= 0 || errno != EACCES) return false;
    if (qz_init_ex(store_.c_str()) != nullptr) return false;
    sqlite3 *reader = nullptr;
    sqlite3_open_v2(store_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
    const int rc =
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM qz_field;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    return rc != SQLITE_OK;
  })) << "nobody opened the store";
  const dyntest::ProgramResult r = qzcfg_as_nobody({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qzcfg: cannot open store " + store_ +
                       ": Permission denied (run qzcfg as a user who may read it)\n");

  // create --group GROUP gives the store to the daemons' group.
  const std::string other = dir_.file("other.db");
  expect_ok(qzcfg({"--store", other, "--group", group_name(kNobody), "create"}), "");
  EXPECT_EQ(status_of(other).st_gid, kNobody);
  EXPECT_EQ(status_of(other).st_mode & 07777, 0640U);
}

TEST_F(QzcfgTest, AGroupThatDoesNotExistIsRefusedAndNoStoreMade) {
  const dyntest::ProgramResult r = qzcfg({"--group", "qz-no-such-group", "init"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "qzcfg: no group 'qz-no-such-group' on this machine (groupadd --system "
            "qz-no-such-group makes one; without --group the store gets your own group) (see "
            "qzcfg --help)\n");
  EXPECT_FALSE(file_exists(store_));
  const dyntest::ProgramResult list = qzcfg({"--group", "0", "list"});
  EXPECT_EQ(list.status, 2);
  EXPECT_EQ(list.err, "qzcfg: list: --group belongs to create and init (see qzcfg --help)\n");
}

// Each as root finds it in a sticky folder that every user may write, as
// /tmp: what init would have taken over.
struct PlantedCase {
  const char *name;
  const char *store;  // in the shared folder
  std::function<bool(const std::string &store, const std::string &roots)> plant;
  std::string why;             // STORE stands for the store's path, NOBODY and ROOT for the users
  std::string file = "STORE";  // the file the refusal names
};

TEST_F(QzcfgAccessTest, InitTakesOverNoStoreThatAnotherUserMadeOrMayWrite) {
  const std::string shared = dir_.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string roots = dir_.file("root.db");  // a store of root's elsewhere
  ASSERT_EQ(qzadmin::create_store(roots), "");
  const std::string nobody = user_name(kNobody) + " (uid " + std::to_string(kNobody) + ")";
  const std::string root = user_name(0) + " (uid 0)";
  const std::vector<PlantedCase> cases = {
      {"another user's store that every user may write", "made-first.db",
       [](const std::string &store, const std::string &) {
         return as_nobody([&] {
           return qzadmin::create_store(store) == "" && ::chmod(store.c_str(), 0666) == 0;
         });
       },
       "owned by NOBODY and not by ROOT"},
      {"root's store that every user may write", "open.db",
       [](const std::string &store, const std::string &) {
         return qzadmin::create_store(store) == "" && ::chmod(store.c_str(), 0666) == 0;
       },
       "writable by its group or others (mode 0666)"},
      {"a link to root's store", "link.db",
       [](const std::string &store, const std::string &to) {
         return as_nobody([&] { return ::symlink(to.c_str(), store.c_str()) == 0; });
       },
       "a symbolic link"},
      {"a FIFO", "fifo.db",
       [](const std::string &store, const std::string &) {
         return as_nobody([&] { return ::mkfifo(store.c_str(), 0666) == 0; });
       },
       "not a regular file"},
      {"a second name of root's store", "hard.db",
       [](const std::string &store, const std::string &to) {
         return ::link(to.c_str(), store.c_str()) == 0;
       },
       "a file of 2 names (hard links)"},
      {"a journal another user planted beside root's store", "journal.db",
       [](const std::string &store, const std::string &) {
         return qzadmin::create_store(store) == "" && as_nobody([&] {
                  dyntest::write_file(store + "-journal", "");
                  return file_exists(store + "-journal");
                });
       },
       "owned by NOBODY and not by ROOT", "STORE-journal"},
  };
  for (const PlantedCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = shared + "/" + c.store;
    ASSERT_TRUE(c.plant(store, roots));
    const struct stat before = status_of(store);
    const std::string roots_before = read_file(roots);
    const dyntest::ProgramResult r = qzcfg({"--store", store, "init"});
    const std::string file = replaced(c.file, "STORE", store);
    const std::string why = replaced(replaced(c.why, "NOBODY", nobody), "ROOT", root);
    const std::string at = file == store ? ", " : ": its file " + file + " is ";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qzcfg: refusing store " + store + at + why +
                         ": whoever may write a store chooses which files the daemons that "
                         "read it write; remove it (rm " +
                         file + ") and run qzcfg init again to make a store of your own\n");
    EXPECT_EQ(r.out, "");
    const struct stat after = status_of(store);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(read_file(roots), roots_before) << "init wrote root's store through another name";
  }

  // A store of root's own that an earlier version made (mode 0644) is taken
  // and given the store's mode.
  const std::string earlier = shared + "/earlier.db";
  ASSERT_EQ(qzadmin::create_store(earlier), "");
  ASSERT_EQ(::chmod(earlier.c_str(), 0644), 0);
  expect_ok(qzcfg({"--store", earlier, "--group", std::to_string(kNobody), "init"}), "");
  EXPECT_EQ(status_of(earlier).st_mode & 07777, 0640U);
  EXPECT_EQ(status_of(earlier).st_gid, kNobody);
  expect_ok(qzcfg({"--store", earlier, "get", "tavLogCfg", "0", "TelvLogLevel"}), "LOG_INFO\n");
}

struct SystemNameCase {
  std::string name;  // DIR stands for the scratch folder
  std::string what;  // what log says of it
};

TEST_F(QzcfgAccessTest, LogRefusesADeviceOrANameInASystemFolderUnlessForced) {
  expect_ok(qzcfg({"init"}), "");
  // A loop device's number, never opened: qzcfg only looks at it.
  ASSERT_EQ(::mknod(dir_.file("loop").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  ASSERT_EQ(::symlink("/etc", dir_.file("etc").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir_.file("null").c_str()), 0);
  const std::vector<SystemNameCase> cases = {
      {"/etc/shadow", "lies in system folder /etc"},
      {"/tmp/../etc/x.log", "is /etc/x.log, in system folder /etc"},
      {"/tmp/./..//etc/x.log", "is /etc/x.log, in system folder /etc"},
      {"DIR/etc/x.log", "is /etc/x.log, in system folder /etc"},
      {"DIR/loop", "is a block device"},
      {"DIR/null", "is /dev/null, a character device"},
      {"/dev/null", "is a character device"},
      {"/usr/lib/x.log", "lies in system folder /usr"},
      {"/lib/x.log", "lies in system folder /lib"},
      {"/proc/self/x.log", "lies in system folder /proc"},
      {"/sys/x.log", "lies in system folder /sys"},
      {"/boot", "lies in system folder /boot"},
  };
  for (const SystemNameCase &c : cases) {
    const std::string name = replaced(c.name, "DIR", dir_.path());
    SCOPED_TRACE(name);
    const std::string before = qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}).out;
    const dyntest::ProgramResult r = qzcfg({"log", "Telv", "file", "on", "name", name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qzcfg: log: name '" + name + "' " + c.what +
                         ": a daemon running as root would append its lines to it; give a name "
                         "elsewhere, e.g. under /var/log (or --force) (see qzcfg --help)\n");
    expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), before);
    expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogToFile"}), "false\n");
    expect_ok(qzcfg({"log", "Telv", "name", name, "--force"}), "");
    expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), name + "\n");
  }
  // Names beside the system folders are taken.
  for (const std::string &name : {dir_.file("telv.log"), std::string("/etcetera.log"),
                                  std::string("/tmp/etc"), std::string("/tmp/usr.log")}) {
    expect_ok(qzcfg({"log", "Telv", "name", name}), "");
  }
  // check reports a name that --force wrote.
  expect_ok(qzcfg({"--force", "log", "Telv", "name", "/etc/shadow"}), "");
  expect_ok(qzcfg({"--force", "log", "Ji", "name", dir_.file("loop")}), "");
  const dyntest::ProgramResult check = qzcfg({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "check: 2 problems in 7 modules (35 fields)\n"
            "system file name: tavLogCfg[0].TelvLogFileName ascii \"/etc/shadow\" lies in system "
            "folder /etc: a daemon running as root would append its lines to it\n"
            "system file name: tavLogCfg[0].JiLogFileName ascii \"" +
                dir_.file("loop") +
                "\" is a block device: a daemon running as root would append its lines to it\n");
  EXPECT_EQ(check.err, "");
}

struct PlaceCase {
  const char *name;
  std::string store;                                    // in the scratch folder
  std::function<bool(const std::string &dir)> prepare;  // after the store is made
  std::vector<std::string> lines;  // DIR: the scratch folder; ROOT, NOBODY, ROOTS, NOGROUP: names
};

TEST_F(QzcfgAccessTest, CheckReportsEachPlaceOnTheStoresPathThatOthersMayWrite) {
  const std::string folder_effect =
      "they may replace the store or plant its journal beside it, and so choose which files the "
      "daemons that read it write";
  const std::string above_effect = "they may replace the folders below it, and with them the store";
  const auto mode = [](const std::string &path, mode_t m) { return ::chmod(path.c_str(), m) == 0; };
  const auto owned_by_nobody = [](const std::string &path) {
    return ::chown(path.c_str(), kNobody, kNobody) == 0;
  };
  const std::vector<PlaceCase> cases = {
      {"the store's folder open to all",
       "open/config.db",
       [&](const std::string &d) { return mode(d + "/open", 0777); },
       {"writable by group ROOTS and every user: the store's folder DIR/open (owner ROOT, group "
        "ROOTS, mode 0777): " +
        folder_effect}},
      {"a folder above open to its group",
       "team/qz/config.db",
       [&](const std::string &d) { return mode(d + "/team", 0775); },
       {"writable by group ROOTS: a folder above the store DIR/team (owner ROOT, group ROOTS, "
        "mode 0775): " +
        above_effect}},
      {"a folder above of another user's",
       "home/qz/config.db",
       [&](const std::string &d) { return owned_by_nobody(d + "/home"); },
       {"writable by user NOBODY: a folder above the store DIR/home (owner NOBODY, group "
        "NOGROUP, mode 0755): " +
        above_effect}},
      {"a sticky folder above, the folder in it root's",
       "tmp/qz/config.db",
       [&](const std::string &d) { return mode(d + "/tmp", 01777); },
       {}},
      {"a sticky folder above, the folder in it another user's",
       "tmp2/qz/config.db",
       [&](const std::string &d) {
         return mode(d + "/tmp2", 01777) && owned_by_nobody(d + "/tmp2/qz");
       },
       {"writable by user NOBODY: the store's folder DIR/tmp2/qz (owner NOBODY, group NOGROUP, "
        "mode 0755): " +
            folder_effect,
        "writable by group ROOTS and every user: a folder above the store DIR/tmp2 (owner ROOT, "
        "group ROOTS, mode 1777): " +
            above_effect}},
      {"the store open to all",
       "w/config.db",
       [&](const std::string &d) { return mode(d + "/w/config.db", 0666); },
       {"writable by group ROOTS and every user: the store DIR/w/config.db (owner ROOT, group "
        "ROOTS, mode 0666): they choose which files the daemons that read it write"}},
      {"the store readable by all, as earlier versions made it",
       "r/config.db",
       [&](const std::string &d) { return mode(d + "/r/config.db", 0644); },
       {"readable by every user: the store DIR/r/config.db (owner ROOT, group ROOTS, mode 0644): "
        "any user may hold it open and stall its writes; qzcfg init gives it mode 0640"}},
      {"a link to the store in a folder open to all",
       "links/config.db",
       [&](const std::string &d) {
         const std::string real = d + "/real/config.db";
         return qzadmin::create_store_folder(real) == "" &&
                ::rename((d + "/links/config.db").c_str(), real.c_str()) == 0 &&
                ::symlink(real.c_str(), (d + "/links/config.db").c_str()) == 0 &&
                mode(d + "/links", 0777);
       },
       {"writable by group ROOTS and every user: the store's folder DIR/links (owner ROOT, group "
        "ROOTS, mode 0777): " +
        folder_effect}},
  };
  for (const PlaceCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = dir_.file(c.store);
    ASSERT_EQ(qzadmin::create_store_folder(store), "");
    ASSERT_EQ(qzadmin::create_store(store), "");
    ASSERT_TRUE(c.prepare(dir_.path()));
    // The store is empty: after the places, each module is missing.
    std::string expected = "check: " + std::to_string(c.lines.size() + kAllModules.size()) +
                           " problems in 0 modules (0 fields)\n";
    for (const std::string &line : c.lines) {
      std::string l = replaced(line, "DIR", dir_.path());
      l = replaced(replaced(l, "NOBODY", user_name(kNobody)), "NOGROUP", group_name(kNobody));
      expected += replaced(replaced(l, "ROOTS", group_name(0)), "ROOT", user_name(0)) + "\n";
    }
    expected += missing_modules(kAllModules);
    const dyntest::ProgramResult r = qzcfg({"--store", store, "check"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  const dyntest::ProgramResult json =
      qzcfg({"--store", dir_.file("open/config.db"), "check", "--json"});
  EXPECT_EQ(json.out, R"({"problems":8,"places":[{"path":")" + dir_.file("open") +
                          R"(","place":"the store's folder","owner":")" + user_name(0) +
                          R"(","group":")" + group_name(0) +
                          R"(","mode":"0777","writable_by":"group )" + group_name(0) +
                          R"( and every user"}],"modules":[],"missing_modules":["Mov","Kel",)"
                          R"("Pir","Nork","Telv","Hextoll","Ji"],"system_file_names":[],)"
                          R"("strays":[]})"
                          "\n");
}

}  // namespace
}  // namespace qztest
