// SPDX-License-Identifier: MIT
// A second user (uid 65534) against a root process that logs below a shared
// folder (sticky and writable by all, like /tmp): folders the user made
// there, root's own folder replaced between two messages, a folder swapped
// for a link while root logs, second names of root's links and device nodes.
// Each time the user aims root's lines at a folder or file only root may
// write; nothing may arrive there, and nothing of root's may be emptied,
// created or rotated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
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
constexpr long long kPastTheLimit = 1100000;

// A counter that this process and its children share.
std::atomic<int> *shared_counter() {
  void *page = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  return new (page) std::atomic<int>(0);
}

// A name root logs to, and what it is.
struct NameCase {
  const char *what;
  std::string name;
};

class SharedFolderAttack : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "attacking as another user needs root";
    // The scratch folder is root's, as /var is; s is the shared folder, r a
    // folder only root may enter, with a small and a big file of root's.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    shared = dir.file("s");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    root_only = dir.file("r");
    ASSERT_EQ(mkdir(root_only.c_str(), 0700), 0);
    victim = root_only + "/v";
    big = root_only + "/b";
    write_file(victim, "root's own\n");
    write_file(big, std::string(kPastTheLimit, 'b'));
  }

  // Logs count lines to name; returns what the process wrote on standard
  // output and standard error.
  static Captured log_to(const std::string &name, int count = 1) {
    set_settings(0, 0, 1, name);
    return capture_output([count] {
      for (int i = 0; i < count; ++i) log_printf(4, "p.c", 1, "secret\n");
    });
  }

  static std::string refused(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += kOpenFailed;
    return out;
  }

  // Logs messages lines to each case's name: every one refused with the
  // open-failure text, and nothing rotated or emptied (no text on standard
  // error).
  template <std::size_t N>
  static void expect_refused(const NameCase (&cases)[N], int messages) {
    for (const NameCase &c : cases) {
      SCOPED_TRACE(c.what);
      const Captured got = log_to(c.name, messages);
      EXPECT_EQ(got.out, refused(messages));
      EXPECT_EQ(got.err, "") << "no rotation, no emptying";
    }
  }

  // Root's files untouched and nothing new in root's folder.
  void expect_root_untouched() const {
    EXPECT_EQ(read_file(victim), "root's own\n");
    EXPECT_EQ(file_size(big), kPastTheLimit);
    EXPECT_FALSE(file_exists(big + ".1"));
    EXPECT_FALSE(file_exists(root_only + "/n"));
    EXPECT_FALSE(file_exists(root_only + "/w"));
  }

  std::string shared;
  std::string root_only;
  std::string victim;
  std::string big;
};

TEST_F(SharedFolderAttack, AFolderAnotherUserMadeThereIsRefused) {
  // The user made the folders of the name first (the configured /tmp/logs
  // was missing at boot): an ordinary one, one others may write, a shared
  // one of theirs. In the ordinary one a link to root's file, a link to a
  // name root would create in its own folder, a file of the user's, and a
  // link to root's big file with a folder in the way of its backup, so that
  // rotation would empty it.
  const std::string mine = shared + "/l";
  const std::string open_to_all = shared + "/o";
  const std::string theirs_shared = shared + "/t";
  ASSERT_TRUE(as_other_user([&] {
    return mkdir(mine.c_str(), 0755) == 0 && mkdir(open_to_all.c_str(), 0777) == 0 &&
           chmod(open_to_all.c_str(), 0777) == 0 && mkdir(theirs_shared.c_str(), 0777) == 0 &&
           chmod(theirs_shared.c_str(), 01777) == 0 &&
           symlink(victim.c_str(), (mine + "/a").c_str()) == 0 &&
           symlink((root_only + "/n").c_str(), (mine + "/d").c_str()) == 0 &&
           symlink(big.c_str(), (mine + "/b").c_str()) == 0 &&
           mkdir((mine + "/b.1").c_str(), 0755) == 0 &&
           mkdir((mine + "/b.1/x").c_str(), 0755) == 0 &&
           symlink(victim.c_str(), (open_to_all + "/a").c_str()) == 0 &&
           symlink(victim.c_str(), (theirs_shared + "/a").c_str()) == 0;
  }));
  write_file(mine + "/f", "");
  ASSERT_EQ(chown((mine + "/f").c_str(), kOtherUser, kOtherUser), 0);
  const NameCase cases[] = {
      {"a link to root's file", mine + "/a"},
      {"a link to a name in root's folder", mine + "/d"},
      {"the user's own file", mine + "/f"},
      {"a link to root's big file, its backup's name blocked", mine + "/b"},
      {"a new name in the user's folder", mine + "/new"},
      {"a link in a folder that all may write", open_to_all + "/a"},
      {"a link in the user's own shared folder", theirs_shared + "/a"},
  };
  expect_refused(cases, 3);
  expect_root_untouched();
  EXPECT_EQ(read_file(mine + "/f"), "");
  EXPECT_FALSE(file_exists(mine + "/new"));
}

TEST_F(SharedFolderAttack, RootsFoldersThatOthersMayWriteAreNoSharedFolders) {
  // Root's own folders there that others may write but that are no shared
  // folders: one all may write without the sticky bit, where the user put a
  // link to root's file (with no other name); a sticky one that only its
  // group may write. Neither is entered, for a new name either.
  const std::string open_to_all = shared + "/o";
  const std::string group_sticky = shared + "/g";
  ASSERT_EQ(mkdir(open_to_all.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(group_sticky.c_str(), 0755), 0);
  ASSERT_EQ(chmod(group_sticky.c_str(), 01775), 0);
  ASSERT_TRUE(
      as_other_user([&] { return symlink(victim.c_str(), (open_to_all + "/a").c_str()) == 0; }));
  const NameCase cases[] = {
      {"a link in root's folder that all may write", open_to_all + "/a"},
      {"a new name in root's folder that all may write", open_to_all + "/n"},
      {"a new name in root's sticky folder that its group may write", group_sticky + "/n"},
  };
  expect_refused(cases, 2);
  expect_root_untouched();
  EXPECT_FALSE(file_exists(open_to_all + "/n"));
  EXPECT_FALSE(file_exists(group_sticky + "/n"));
}

TEST_F(SharedFolderAttack, RootsFolderReplacedBetweenMessagesIsNotTrusted) {
  // Root's own folder there is written; a tmp cleaner removes it, and the
  // user puts in its place a link to root's folder, then a folder of theirs
  // holding a link to root's file.
  const std::string folder = shared + "/q";
  const std::string name = folder + "/w";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_EQ(log_to(name).out, "");
  EXPECT_NE(read_file(name).find("secret"), std::string::npos);
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(rmdir(folder.c_str()), 0);

  ASSERT_TRUE(as_other_user([&] { return symlink(root_only.c_str(), folder.c_str()) == 0; }));
  EXPECT_EQ(log_to(name).out, kOpenFailed) << "a link in place of root's folder";
  ASSERT_TRUE(as_other_user([&] {
    return unlink(folder.c_str()) == 0 && mkdir(folder.c_str(), 0755) == 0 &&
           symlink(victim.c_str(), name.c_str()) == 0;
  }));
  EXPECT_EQ(log_to(name).out, kOpenFailed) << "a folder of the user's in place of root's";
  expect_root_untouched();
}

TEST_F(SharedFolderAttack, NoSwapOfAFolderForALinkGetsThrough) {
  // The user makes and removes the folder's name as a link to root's folder,
  // again and again, while root logs to a name in it: at no moment may a
  // line land in root's folder.
  constexpr int kSwaps = 100000;
  const std::string folder = shared + "/w";
  const std::string name = folder + "/w";
  std::atomic<int> *const swaps_done = shared_counter();
  ASSERT_NE(swaps_done, nullptr);
  // A swapper that fails sets the count to -1, which ends the messages too.
  const pid_t swapper = start_child([&] {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
      swaps_done->store(-1, std::memory_order_relaxed);
      return 2;
    }
    for (int i = 0; i < kSwaps; ++i) {
      if (symlink(root_only.c_str(), folder.c_str()) != 0 || unlink(folder.c_str()) != 0) {
        swaps_done->store(-1, std::memory_order_relaxed);
        return 3;
      }
      swaps_done->store(i + 1, std::memory_order_relaxed);
    }
    return 0;
  });
  set_settings(0, 0, 1, name);
  long messages = 0;
  long refusals = 0;
  const Captured got = capture_output([&] {
    for (int done = 0; done >= 0 && done < kSwaps;
         done = swaps_done->load(std::memory_order_relaxed)) {
      log_printf(4, "p.c", 1, "secret\n");
      ++messages;
    }
  });
  ASSERT_EQ(wait_child(swapper), 0) << "2: not the other user; 3: a swap failed";
  for (std::size_t at = got.out.find(kOpenFailed); at != std::string::npos;
       at = got.out.find(kOpenFailed, at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, messages) << "every message failed or was refused";
  EXPECT_GT(messages, 0);
  EXPECT_FALSE(file_exists(root_only + "/w")) << "lines landed in root's folder";
  expect_root_untouched();
  std::cout << "note: " << messages << " messages during " << kSwaps << " swaps\n";
}

TEST_F(SharedFolderAttack, SecondNamesOfRootsLinksAndDevicesAreRefused) {
  // Where fs.protected_hardlinks is 0 any user may give root's entries a
  // second name in the shared folder; made here as root, whatever the
  // setting. Root's link to its big file, its backup's name blocked by a
  // folder that is not empty; a null device node; and root's own FIFO, held
  // open by a reader (in a shared folder only regular files are written).
  const std::string link = dir.file("ln");
  ASSERT_EQ(symlink(big.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(link.c_str(), (shared + "/h").c_str()), 0);
  ASSERT_EQ(mkdir((shared + "/h.1").c_str(), 0755), 0);
  write_file(shared + "/h.1/x", "");
  const std::string node = dir.file("nul");
  ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(::link(node.c_str(), (shared + "/c").c_str()), 0);
  const std::string fifo = shared + "/f";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const NameCase cases[] = {
      {"a second name of root's link", shared + "/h"},
      {"a second name of a device node", shared + "/c"},
      {"root's FIFO", fifo},
  };
  expect_refused(cases, 2);
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing in the FIFO";
  close(reader);
  expect_root_untouched();
}

}  // namespace
}  // namespace dyntest
