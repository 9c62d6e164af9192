// SPDX-License-Identifier: MIT
#include "log_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shared/client_settings.h"
#include "sys/file_status.h"
#include "sys/system_calls.h"

namespace dynlog {

namespace {

// What the folders of a log file name are, for the name they were looked up
// for; guarded by the output lock.
struct FolderRules {
  bool cached;  // looked up for name, and still holds for it
  char name[kFileNameCopyBytes];
  bool found;    // every folder of the name was looked up
  bool refused;  // a folder of the name is a link the rules do not follow
  bool shared;   // the file's own folder is sticky and world-writable
  uid_t owner;   // the file's own folder's owner
  uid_t euid;    // the process's effective user when looked up
};
FolderRules folder;

bool is_shared(const struct stat &st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

// The whole copies compared, a word at a time: cheaper than finding their
// ends first. Bytes after the terminator count too; a difference there only
// costs the folders' lookup again.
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

// Looks at every folder of name from the first ("/" or "."): its kind and
// owner, links followed, and, for a folder that lies in a shared folder, the
// entry itself: a symbolic link there is followed only when it belongs to
// the effective user or to the shared folder's owner, as with the last part
// of the name.
void look_up_folders(const char (&name)[kFileNameCopyBytes], FolderRules *rules) {
  rules->found = false;
  rules->refused = false;
  rules->euid = geteuid();
  // Until every folder was looked up, the strict rules hold, with only the
  // effective user trusted.
  rules->shared = true;
  rules->owner = rules->euid;
  char path[kFileNameCopyBytes];
  std::size_t end = name[0] == '/' ? 1 : 0;  // path is name[0, end)
  std::memcpy(path, end == 1 ? "/" : ".", 2);
  struct stat st;
  if (stat(path, &st) != 0) return;
  for (;;) {
    const char *slash = std::strchr(name + end, '/');
    if (slash == nullptr) break;
    const auto next = static_cast<std::size_t>(slash - name);
    if (next > end) {
      std::memcpy(path, name, next);
      path[next] = '\0';
      if (is_shared(st)) {
        struct stat entry;
        if (lstat(path, &entry) != 0) return;
        // Refused with the strict rules still set: only a shared folder's
        // open looks at the verdict.
        if (S_ISLNK(entry.st_mode) && entry.st_uid != st.st_uid && entry.st_uid != rules->euid) {
          rules->refused = true;
          return;
        }
      }
      if (stat(path, &st) != 0) return;
    }
    end = next + 1;
  }
  rules->found = true;
  rules->shared = is_shared(st);
  rules->owner = st.st_uid;
}

// The folders' rules for name. An absolute name's are looked up once: in a
// shared folder only the owner of an entry, or the folder's, can replace it,
// so a folder checked there stays as checked. A relative name's are looked
// up with every message, since the working folder it starts from may change
// between messages (an empty name, which no open finds, is looked up once).
// A name whose folders could not all be looked up, or that was refused, is
// looked up again with the next message; the open itself then fails as it
// would anyway, or is refused.
const FolderRules &rules_for(const char (&name)[kFileNameCopyBytes]) {
  if (folder.cached && same_name(folder.name, name)) return folder;
  look_up_folders(name, &folder);
  folder.cached = folder.found && (name[0] == '/' || name[0] == '\0');
  std::memcpy(folder.name, name, sizeof folder.name);
  return folder;
}

// An owner whose links and files may be used in the shared folder. The
// effective user is read again before refusing, for a process that changed
// it since the name was looked up.
bool trusted(uid_t owner) {
  if (owner == folder.owner || owner == folder.euid) return true;
  folder.euid = geteuid();
  return owner == folder.euid;
}

// What was opened in the shared folder may be written: anything but a FIFO
// or regular file of another user's, or a regular file with other names
// (a hard link to a file elsewhere, which its owner's trust does not cover).
bool may_write(const FileStatus &opened) {
  if (!S_ISREG(opened.mode) && !S_ISFIFO(opened.mode)) return true;
  if (S_ISREG(opened.mode) && opened.nlink > 1) return false;
  return trusted(opened.uid);
}

int open_in_shared_folder(const char *name, int flags, mode_t mode) {
  int fd = plain_open(name, flags | O_NOFOLLOW, mode);
  if (fd < 0) {
    if (errno != ELOOP) return kOpenError;
    // The name is a link: followed only when its owner is trusted; the
    // sticky bit keeps anyone else from replacing it before the open.
    struct stat link;
    if (fstatat(AT_FDCWD, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
        !trusted(link.st_uid)) {
      return kOpenRefused;
    }
    fd = plain_open(name, flags, mode);
    if (fd < 0) return kOpenError;
  }
  FileStatus opened;
  if (!file_status(fd, &opened) || !may_write(opened)) {
    plain_close(fd);
    return kOpenRefused;
  }
  return fd;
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

int open_log_file(const char (&name)[kFileNameCopyBytes], int flags, mode_t mode) {
  const FolderRules &rules = rules_for(name);
  int fd;
  if (!rules.shared) {
    fd = plain_open(name, flags, mode);
  } else if (!rules.refused) {
    fd = open_in_shared_folder(name, flags, mode);
  } else {
    return kOpenRefused;
  }
  // One comparison for both ends: a failed open's -1 (kOpenError) is above
  // them unsigned.
  if (static_cast<unsigned>(fd) <= STDERR_FILENO) fd = above_standard_descriptors(fd);
  return fd;
}

}  // namespace dynlog
