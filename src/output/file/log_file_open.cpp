// SPDX-License-Identifier: MIT
#include "log_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "folder_walk.h"
#include "shared/client_settings.h"
#include "sys/errno_kept.h"
#include "sys/file_status.h"
#include "sys/system_calls.h"

namespace dynlog {

namespace {

// How a name is opened (log_file_open.h).
enum class NameKind : unsigned char {
  kOrdinary,        // by its name
  kInSharedFolder,  // by path, without following, then checked
  kBelowShared,     // walked from start with every message
  kRefused,         // the rules refuse it
  kFailed,          // a folder could not be looked up; error tells why
};

// What a name was found to be, for the name and effective user it was looked
// up for; guarded by the output lock.
struct NameVerdict {
  bool cached;  // looked up for name, and still holds for it
  char name[kFileNameCopyBytes];
  uid_t euid;
  NameKind kind;
  int error;
  uid_t owner;                // kInSharedFolder: the folder's owner
  char path[kWalkPathBytes];  // kInSharedFolder: the file's path, links expanded
  WalkStart start;            // kBelowShared
};
NameVerdict verdict;

// The walk of the message being written; guarded by the output lock. The
// place of a walked file points into it.
FolderWalk walk;

// The whole copies compared, a word at a time: cheaper than finding their
// ends first. Bytes after the terminator count too; a difference there only
// costs the lookup again.
bool same_name(const char (&a)[kFileNameCopyBytes], const char (&b)[kFileNameCopyBytes]) {
  std::uint32_t differ = 0;
  for (std::size_t i = 0; i + sizeof differ <= sizeof a; i += sizeof differ) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    differ |= x ^ y;
  }
  for (std::size_t i = sizeof a - sizeof a % sizeof differ; i < sizeof a; ++i) {
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return differ == 0;
}

// Walks name to its file and says how it is to be opened. A name that meets
// no shared folder on the way is ordinary, unless the file is a block device
// or a link whose target leads into one (the target is then what is opened).
NameKind classify(const char (&name)[kFileNameCopyBytes], NameVerdict *v) {
  WalkStep step = begin_walk(&walk, name, v->euid, &v->start);
  while (step == WalkStep::kReached) {
    step = walk_folders(&walk);
    if (step != WalkStep::kReached) break;
    if (walk.start_taken) return NameKind::kBelowShared;
    if (walk.met_shared) {
      std::memcpy(v->path, walk.text, sizeof v->path);
      v->owner = walk.owner;
      return NameKind::kInSharedFolder;
    }
    FileStatus st;
    if (!file_status_at(walk.at, walk_leaf(walk), AT_SYMLINK_NOFOLLOW, &st)) {
      return NameKind::kOrdinary;  // not there yet: the open creates it
    }
    if (S_ISBLK(st.mode)) return NameKind::kRefused;
    if (!S_ISLNK(st.mode)) return NameKind::kOrdinary;
    step = follow_leaf_link(&walk);
  }
  v->error = errno;
  return step == WalkStep::kRefused ? NameKind::kRefused : NameKind::kFailed;
}

// An absolute name's verdict is kept: what it depends on can be changed only
// by root and the effective user (and, for an ordinary name, the owners of
// its folders). A relative name is looked up with every message, since the
// working folder it starts from may change between messages (an empty name,
// which no open finds, is looked up once). A name that was refused, or whose
// folders could not all be looked up, is looked up again with the next
// message.
void look_up(const char (&name)[kFileNameCopyBytes]) {
  verdict.euid = geteuid();
  verdict.kind = classify(name, &verdict);
  end_walk(&walk);
  verdict.cached = (name[0] == '/' || name[0] == '\0') && verdict.kind != NameKind::kRefused &&
                   verdict.kind != NameKind::kFailed;
  std::memcpy(verdict.name, name, sizeof verdict.name);
}

// What was opened may be written: never a block device; where the shared
// folders' rules hold, only a regular file with one name of root's, the
// effective user's or the folder owner's. Closes fd when not.
int checked(int fd, bool shared_rules, uid_t folder_owner) {
  FileStatus opened;
  bool ok = file_status(fd, &opened) && !S_ISBLK(opened.mode);
  if (ok && shared_rules) {
    ok = S_ISREG(opened.mode) && opened.nlink == 1 &&
         (opened.uid == 0 || opened.uid == verdict.euid || opened.uid == folder_owner);
  }
  if (ok) return fd;
  plain_close(fd);
  return kOpenRefused;
}

// The place of the file the walk reached, which takes over the walk's
// descriptors: the first link on the way to it when the file is at the end
// of one.
void take_place(LogFilePlace *place) {
  if (walk.link_taken) {
    *place = {walk.link_folder, walk.link_name, true, true, false, 0};
    walk.link_folder = AT_FDCWD;
    end_walk(&walk);
    return;
  }
  *place = {walk.at, walk_leaf(walk), true, false, walk.folder_shared, walk.owner};
  walk.at = AT_FDCWD;
}

// Walks what is left of the walk and opens the file it reaches, following a
// link there by the same rules. An open that failed once the walk had
// reached the file's folder leaves that folder in *place.
int open_walked(int flags, mode_t mode, LogFilePlace *place) {
  for (;;) {
    WalkStep step = walk_folders(&walk);
    if (step == WalkStep::kReached) {
      const int fd = plain_open_at(walk.at, walk_leaf(walk), flags | O_NOFOLLOW, mode);
      if (fd >= 0) {
        const bool shared_rules = walk.folder_shared;
        const uid_t owner = walk.owner;
        take_place(place);
        const int result = checked(fd, shared_rules, owner);
        if (result < 0) close_log_folder(place);
        return result;
      }
      if (errno != ELOOP) {
        const ErrnoKept why;
        take_place(place);
        return kOpenError;
      }
      step = follow_leaf_link(&walk);
      if (step == WalkStep::kReached) continue;
    }
    const ErrnoKept why;
    end_walk(&walk);
    place->name = nullptr;
    return step == WalkStep::kRefused ? kOpenRefused : kOpenError;
  }
}

int open_as_found(const char (&name)[kFileNameCopyBytes], int flags, mode_t mode,
                  LogFilePlace *place) {
  *place = {AT_FDCWD, name, false, false, false, 0};
  switch (verdict.kind) {
    case NameKind::kOrdinary:
      return plain_open(name, flags, mode);
    case NameKind::kInSharedFolder: {
      *place = {AT_FDCWD, verdict.path, true, false, true, verdict.owner};
      const int fd = plain_open(verdict.path, flags | O_NOFOLLOW, mode);
      if (fd >= 0) return checked(fd, true, verdict.owner);
      if (errno != ELOOP) return kOpenError;
      // The file is a link: it and its target are walked.
      if (begin_walk(&walk, verdict.path, verdict.euid, nullptr) != WalkStep::kReached) {
        return kOpenError;
      }
      return open_walked(flags, mode, place);
    }
    case NameKind::kBelowShared:
      place->checked = true;
      resume_walk(&walk, verdict.start, verdict.euid);
      return open_walked(flags, mode, place);
    case NameKind::kRefused:
      return kOpenRefused;
    case NameKind::kFailed:
      errno = verdict.error;
      return kOpenError;
  }
  return kOpenError;
}

// A process that closed its standard descriptors gets the log file as one of
// them, and whatever it then writes there (the rotation texts on standard
// error, say) would go into the log. The file is moved above them.
int above_standard_descriptors(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  plain_close(fd);
  return moved;
}

}  // namespace

int open_log_file(const char (&name)[kFileNameCopyBytes], int flags, mode_t mode,
                  LogFilePlace *place) {
  if (!verdict.cached || !same_name(verdict.name, name)) look_up(name);
  int fd;
  if (__builtin_expect(verdict.kind == NameKind::kOrdinary, 1)) {
    // The ordinary name, the most frequent: its open is all it costs.
    place->folder = AT_FDCWD;
    place->name = name;
    place->checked = false;
    fd = plain_open(name, flags, mode);
    if (static_cast<unsigned>(fd) <= STDERR_FILENO) fd = above_standard_descriptors(fd);
    return fd;
  }
  fd = open_as_found(name, flags, mode, place);
  // A process that changed its effective user since the lookup (a daemon
  // that dropped to its own user with seteuid) is judged again as it is now.
  if (fd == kOpenRefused && verdict.cached && verdict.euid != geteuid()) {
    look_up(name);
    fd = open_as_found(name, flags, mode, place);
  }
  if (fd == kOpenRefused) *place = {AT_FDCWD, nullptr, true, false, false, 0};
  // One comparison for both ends: a failed open's -1 (kOpenError) is above
  // them unsigned.
  if (static_cast<unsigned>(fd) <= STDERR_FILENO) fd = above_standard_descriptors(fd);
  return fd;
}

void close_folder_of(LogFilePlace *place) {
  plain_close(place->folder);
  place->folder = AT_FDCWD;
}

bool may_rotate_unopened(const LogFilePlace &place, const FileStatus &st) {
  if (!S_ISREG(st.mode)) return false;
  if (!place.shared_folder) return true;
  return st.nlink == 1 && (st.uid == 0 || st.uid == place.owner || st.uid == geteuid());
}

}  // namespace dynlog
