// SPDX-License-Identifier: MIT
// Log file names in a sticky, world-writable folder (like /tmp) that another
// user created first: a link to a file of root's, a file of their own, a hard
// link, a FIFO they hold open and never read, a link in place of a folder of
// the name. Root's process refuses each of them with the open-failure text,
// writes nothing to it and keeps no descriptor of it, while links and files
// it may trust, and every name in an ordinary folder, are written as always.
// A daemon running as that user follows root's links and its own there, and
// a name that could not be looked up or was refused is looked up again with
// the next message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

constexpr char kOpenFailed[] = "Failed to open the log file \n";
constexpr long long kRotationLimit = 1000000;

// The kernel's own protection of shared folders, which refuses some of the
// same opens before the library looks: stated, so that a pass on a machine
// that has it on is read for what it is.
void state_kernel_protection() {
  for (const char *setting : {"protected_symlinks", "protected_fifos", "protected_regular"}) {
    const std::string value = read_file(std::string("/proc/sys/fs/") + setting);
    if (!value.empty() && value != "0\n") {
      std::cout << "note: fs." << setting << " is " << value.substr(0, value.size() - 1)
                << " here: the kernel refuses some of these opens too\n";
    }
  }
}

// A name and the file that receives its line.
struct WrittenCase {
  const char *what;
  std::string name;
  std::string written;
};

class PlantedFile : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    victim = dir.file("victim");
    write_file(victim, "root's own\n");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    state_kernel_protection();
  }

  // Logs one line to name and returns what the process wrote on standard
  // output and standard error.
  static Captured log_to(const std::string &name) {
    set_settings(0, 0, 1, name);
    return capture_output([] { log_printf(4, "p.c", 1, "secret\n"); });
  }

  // Logs count lines to name; returns what the process wrote on standard
  // output and standard error and how many more descriptors it then had open.
  static Captured log_many_to(const std::string &name, int count, int *more_descriptors) {
    set_settings(0, 0, 1, name);
    const int before = open_descriptors();
    const Captured got = capture_output([count] {
      for (int i = 0; i < count; ++i) log_printf(4, "p.c", 1, "secret\n");
    });
    *more_descriptors = open_descriptors() - before;
    return got;
  }

  // True when name's last line is this test's line.
  static bool got_the_line(const std::string &name) {
    const auto lines = split_lines(read_file(name));
    return !lines.empty() &&
           is_file_line(lines.back(), file_line_tail(getpid(), "p.c", 1, "  ERROR", "secret"));
  }

  std::string shared;
  std::string victim;
};

TEST_F(PlantedFile, WhatAnotherUserPlantedInASharedFolderIsRefused) {
  const std::string link = shared + "/link";
  const std::string regular = shared + "/regular";
  const std::string big = shared + "/big";
  const std::string fifo = shared + "/fifo";
  const std::string dangling = shared + "/dangling";
  const std::string hard = shared + "/hard";
  const std::string folder_link = shared + "/folder";
  const std::string created = dir.file("created-through-link");
  // A folder of root's, reached by a link another user planted in place of
  // a folder of the name.
  const std::string root_folder = dir.file("root-folder");
  ASSERT_EQ(mkdir(root_folder.c_str(), 0755), 0);
  // An ordinary folder's link to the shared folder (as /var/tmp -> /tmp):
  // the name's folder is the shared one.
  const std::string via = dir.file("via");
  ASSERT_EQ(symlink(shared.c_str(), via.c_str()), 0);
  ASSERT_TRUE(as_other_user([&] {
    write_file(regular, "");
    write_file(big, std::string(kRotationLimit + 1, 'b'));
    return symlink(victim.c_str(), link.c_str()) == 0 &&
           symlink(created.c_str(), dangling.c_str()) == 0 && chmod(regular.c_str(), 0666) == 0 &&
           mkfifo(fifo.c_str(), 0666) == 0 &&
           symlink(root_folder.c_str(), folder_link.c_str()) == 0;
  }));
  // Another name of root's file, as any user may make one where
  // fs.protected_hardlinks is 0 (the kernel's default); made here as root,
  // whatever the setting.
  ASSERT_EQ(::link(victim.c_str(), hard.c_str()), 0);
  // The other user holds the FIFO open and never reads it.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  struct Case {
    const char *what;
    std::string name;
  };
  const Case cases[] = {
      {"a link to a file of root's", link},
      {"a link to a name root would create", dangling},
      {"a regular file of the other user's", regular},
      {"a file over the rotation limit", big},
      {"a FIFO held open and never read", fifo},
      {"a hard link to a file of root's", hard},
      {"a link in place of a folder of the name", folder_link + "/app.log"},
      {"a link in the shared folder, reached through a link to it", via + "/link"},
  };
  constexpr int kMessages = 100;
  std::string refused;
  for (int i = 0; i < kMessages; ++i) refused += kOpenFailed;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int more_descriptors = 0;
    const Captured got = log_many_to(c.name, kMessages, &more_descriptors);
    EXPECT_EQ(got.out, refused);
    EXPECT_EQ(got.err, "") << "no rotation";
    EXPECT_EQ(more_descriptors, 0) << "a refused file's descriptor is closed";
  }
  EXPECT_EQ(read_file(victim), "root's own\n");
  EXPECT_FALSE(file_exists(created));
  EXPECT_FALSE(file_exists(root_folder + "/app.log"));
  EXPECT_EQ(read_file(regular), "");
  EXPECT_EQ(file_size(big), kRotationLimit + 1);
  EXPECT_FALSE(file_exists(big + ".1"));
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing in the FIFO";
  close(reader);
}

TEST_F(PlantedFile, ARelativeNameFollowsTheWorkingFolder) {
  // The same relative name, first in an ordinary folder, then, after chdir,
  // in the shared folder where the other user planted it as a link to root's
  // file.
  const std::string plain = dir.file("plain");
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  ASSERT_TRUE(
      as_other_user([&] { return symlink(victim.c_str(), (shared + "/app.log").c_str()) == 0; }));
  const int status = run_in_child([&] {
    set_settings(0, 0, 1, "app.log");
    if (chdir(plain.c_str()) != 0) return 2;
    Captured got = capture_output([] { log_printf(4, "p.c", 1, "secret\n"); });
    if (got.out != "" || !got_the_line(plain + "/app.log")) return 3;
    if (chdir(shared.c_str()) != 0) return 2;
    got = capture_output([] { log_printf(4, "p.c", 1, "secret\n"); });
    return got.out == kOpenFailed ? 0 : 4;
  });
  EXPECT_EQ(status, 0) << "3: not written in the ordinary folder; 4: not refused after chdir";
  EXPECT_EQ(read_file(victim), "root's own\n");
}

TEST_F(PlantedFile, AFileCreatedAfterDroppingPrivilegesIsWritten) {
  // A daemon that logs as root, then drops to another effective user: the
  // file it then creates in the shared folder is its own and is written.
  const std::string first = shared + "/as-root";
  const std::string second = shared + "/as-other";
  const int status = run_in_child([&] {
    set_settings(0, 0, 1, first);
    log_printf(4, "p.c", 1, "secret\n");
    if (!got_the_line(first)) return 2;
    unlink(first.c_str());
    if (setegid(kOtherUser) != 0 || seteuid(kOtherUser) != 0) return 3;
    for (const std::string &name : {first, second}) {
      set_settings(0, 0, 1, name);
      const Captured got = capture_output([] { log_printf(4, "p.c", 1, "secret\n"); });
      if (got.out != "" || !got_the_line(name)) return 4;
    }
    return 0;
  });
  EXPECT_EQ(status, 0) << "2: not written as root; 4: refused after seteuid";
}

TEST_F(PlantedFile, TrustedLinksAndFilesAreWritten) {
  // Root's own link and file in the shared folder; a file in a folder of
  // root's below it, and in a shared folder of root's below it.
  const std::string target = dir.file("target.log");
  const std::string own = shared + "/k";
  const std::string nested = shared + "/n";
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(nested.c_str(), 0755), 0);
  ASSERT_EQ(chmod(nested.c_str(), 01777), 0);
  ASSERT_EQ(symlink(target.c_str(), (shared + "/root-link").c_str()), 0);
  write_file(shared + "/root-file", "");
  const WrittenCase cases[] = {
      {"a new file in the shared folder", shared + "/new", shared + "/new"},
      {"root's link in the shared folder", shared + "/root-link", target},
      {"root's file in the shared folder", shared + "/root-file", shared + "/root-file"},
      {"a new file in root's folder below it", own + "/a", own + "/a"},
      {"a new file in root's shared folder below it", nested + "/a", nested + "/a"},
  };
  for (const WrittenCase &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(target.c_str());
    const Captured got = log_to(c.name);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got_the_line(c.written));
  }
}

TEST_F(PlantedFile, ANonRootProcessFollowsRootsLinksAndItsOwn) {
  // A daemon running as the other user logs in root's shared folder and in
  // a shared folder of its own, into a folder of its own where only it and
  // root may create files. Root's links and its own in place of a folder of
  // the name, in both, and in place of the file, in root's, are followed,
  // and root's shared folder and its own folder below the shared one are
  // entered: root's link in the process's own shared folder is trusted for
  // being root's alone, its own link in root's for being its own. (Root's
  // link in place of the file in the process's own shared folder is one
  // the kernel refuses itself, since 4.19: see sticky_link_test.cpp.)
  const std::string own_shared = dir.file("n");
  const std::string target = dir.file("t");
  ASSERT_EQ(mkdir(own_shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(own_shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(own_shared.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(mkdir((shared + "/k").c_str(), 0755), 0);
  ASSERT_EQ(chmod((shared + "/k").c_str(), 01777), 0);
  ASSERT_EQ(symlink(target.c_str(), (shared + "/rd").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (own_shared + "/rd").c_str()), 0);
  ASSERT_EQ(symlink((target + "/rf").c_str(), (shared + "/rf").c_str()), 0);
  ASSERT_TRUE(as_other_user([&] {
    return symlink(target.c_str(), (shared + "/od").c_str()) == 0 &&
           symlink(target.c_str(), (own_shared + "/od").c_str()) == 0 &&
           symlink((target + "/of").c_str(), (shared + "/of").c_str()) == 0 &&
           mkdir((shared + "/m").c_str(), 0755) == 0;
  }));
  const WrittenCase cases[] = {
      {"root's link to a folder, in root's shared folder", shared + "/rd/a", target + "/a"},
      {"root's link to a folder, in its own shared folder", own_shared + "/rd/b", target + "/b"},
      {"its own link to a folder, in root's shared folder", shared + "/od/c", target + "/c"},
      {"its own link to a folder, in its own shared folder", own_shared + "/od/d", target + "/d"},
      {"root's link to the file, in root's shared folder", shared + "/rf", target + "/rf"},
      {"its own link to the file, in root's shared folder", shared + "/of", target + "/of"},
      {"a new file in root's shared folder below it", shared + "/k/a", shared + "/k/a"},
      {"a new file in its own folder below it", shared + "/m/a", shared + "/m/a"},
  };
  for (const WrittenCase &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = run_as_other_user([&] {
      if (log_to(c.name).out != "") return 1;
      return got_the_line(c.written) ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: refused; 2: the line is not in " << c.written;
  }
}

TEST_F(PlantedFile, ANameThatFailedOrWasRefusedIsLookedUpAgain) {
  // A daemon running as the other user logs to a name below the shared
  // folder that cannot be looked up, or that the rules refuse; once it has
  // put that right itself, its next message is written.
  const std::string missing = shared + "/m";
  const std::string closed = shared + "/x";
  const std::string file = shared + "/f";
  const std::string group_writable = shared + "/g";
  struct Case {
    const char *what;
    std::string name;
    std::function<bool()> spoil;  // makes the name fail, as the other user
    std::function<bool()> mend;   // puts it right, as the other user
  };
  const Case cases[] = {
      {"a folder of the name missing (ENOENT)", missing + "/a", [] { return true; },
       [&] { return mkdir(missing.c_str(), 0755) == 0; }},
      {"a folder of the name it may not search (EACCES)", closed + "/y/a",
       [&] {
         return mkdir(closed.c_str(), 0755) == 0 && mkdir((closed + "/y").c_str(), 0755) == 0 &&
                chmod(closed.c_str(), 0) == 0;
       },
       [&] { return chmod(closed.c_str(), 0755) == 0; }},
      {"a file in place of a folder of the name (ENOTDIR)", file + "/a",
       [&] {
         write_file(file, "");
         return file_exists(file);
       },
       [&] { return unlink(file.c_str()) == 0 && mkdir(file.c_str(), 0755) == 0; }},
      {"its own folder, which its group may write (refused)", group_writable + "/a",
       [&] {
         return mkdir(group_writable.c_str(), 0755) == 0 &&
                chmod(group_writable.c_str(), 0775) == 0;
       },
       [&] { return chmod(group_writable.c_str(), 0755) == 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int status = run_as_other_user([&] {
      if (!c.spoil()) return 1;
      if (log_to(c.name).out != kOpenFailed) return 2;
      if (!c.mend()) return 1;
      if (log_to(c.name).out != "") return 3;
      return got_the_line(c.name) ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "1: not set up; 2: not an open failure; 3: an open failure once "
                            "put right; 4: the line is not in the file";
  }
}

TEST_F(PlantedFile, OutsideSharedFoldersOtherUsersFoldersAreUsedAsBefore) {
  // With /tmp an ordinary folder (a tmpfs of the child's own): another
  // user's shared folder there, whose owner's link and file are written, a
  // folder another user owns (as an integrator gives a service user one),
  // and a folder of root's that all may write but that is not sticky, so no
  // shared folder: their links and files are written as always.
  const int status = in_private_tmp([] {
    const std::string target = "/tmp/target.log";
    const std::string owned = "/tmp/owned";
    const std::string plain = "/tmp/plain";
    const std::string open_to_all = "/tmp/open";
    if (mkdir(owned.c_str(), 0755) != 0 || chmod(owned.c_str(), 01777) != 0 ||
        chown(owned.c_str(), kOtherUser, kOtherUser) != 0 || mkdir(plain.c_str(), 0755) != 0 ||
        chown(plain.c_str(), kOtherUser, kOtherUser) != 0 ||
        mkdir(open_to_all.c_str(), 0755) != 0 || chmod(open_to_all.c_str(), 0777) != 0) {
      return 2;
    }
    if (!as_other_user([&] {
          for (const std::string &folder : {owned, plain, open_to_all}) {
            write_file(folder + "/file", "");
            if (chmod((folder + "/file").c_str(), 0666) != 0 ||
                symlink(target.c_str(), (folder + "/link").c_str()) != 0) {
              return false;
            }
          }
          return true;
        })) {
      return 3;
    }
    const std::pair<std::string, std::string> cases[] = {
        {owned + "/link", target},       {owned + "/file", owned + "/file"},
        {plain + "/link", target},       {plain + "/file", plain + "/file"},
        {open_to_all + "/link", target}, {open_to_all + "/file", open_to_all + "/file"},
    };
    int failed = 10;
    for (const auto &[name, written] : cases) {
      unlink(target.c_str());
      const Captured got = log_to(name);
      if (got.out != "" || !got_the_line(written)) return failed;
      ++failed;
    }
    return 0;
  });
  if (status == kNoPrivateTmp) GTEST_SKIP() << "no mount namespace of a test's own here";
  EXPECT_EQ(status, 0) << "2, 3: not set up; 10 + n: case n (the shared folder owner's link, "
                          "file; the other user's folder's link, file; the link, file in "
                          "root's folder that all may write) not written";
}

}  // namespace
}  // namespace dyntest
