// SPDX-License-Identifier: MIT
#include "log_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "file_status.h"
#include "plain_system_calls.h"
#include "shared/client_settings.h"

namespace dynlog {

namespace {

// The log file's folder, for the name it was looked up for; guarded by the
// output lock.
struct FolderRules {
  bool valid;
  char name[kFileNameCopyBytes];
  bool shared;  // sticky and world-writable
  uid_t owner;
  uid_t euid;  // the process's effective user when looked up
};
FolderRules folder;

// The folder part of name: up to its last '/', "/" for a file at the root,
// "." for a name without one.
void folder_of(const char *name, char (&out)[kFileNameCopyBytes]) {
  const char *slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::memcpy(out, ".", 2);
    return;
  }
  const std::size_t len = slash == name ? 1 : static_cast<std::size_t>(slash - name);
  std::memcpy(out, name, len);
  out[len] = '\0';
}

// The whole copies compared, a word at a time: cheaper than finding their
// ends first. Bytes after the terminator count too; a difference there only
// costs the folder's lookup again.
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

const FolderRules &rules_for(const char (&name)[kFileNameCopyBytes]) {
  if (folder.valid && same_name(folder.name, name)) return folder;
  char path[kFileNameCopyBytes];
  folder_of(name, path);
  struct stat st;
  // A folder that cannot be looked up is looked up again with the next
  // message; the open itself then fails as it would anyway.
  folder.valid = stat(path, &st) == 0;
  folder.shared = folder.valid && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
                  (st.st_mode & S_IWOTH) != 0;
  folder.owner = folder.valid ? st.st_uid : 0;
  folder.euid = geteuid();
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

int open_in_shared_folder(const char *name, int flags, mode_t mode) {
  int fd = plain_open(name, flags | O_NOFOLLOW, mode);
  if (fd < 0) {
    if (errno != ELOOP) return -1;
    // The name is a link: followed only when its owner is trusted; the
    // sticky bit keeps anyone else from replacing it before the open.
    struct stat link;
    if (fstatat(AT_FDCWD, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
        !trusted(link.st_uid)) {
      return kOpenRefused;
    }
    fd = plain_open(name, flags, mode);
    if (fd < 0) return -1;
  }
  FileStatus opened;
  if (!file_status(fd, &opened) ||
      ((S_ISREG(opened.mode) || S_ISFIFO(opened.mode)) && !trusted(opened.uid))) {
    plain_close(fd);
    return kOpenRefused;
  }
  return fd;
}

}  // namespace

int open_log_file(const char (&name)[kFileNameCopyBytes], int flags, mode_t mode) {
  if (!rules_for(name).shared) return plain_open(name, flags, mode);
  return open_in_shared_folder(name, flags, mode);
}

}  // namespace dynlog
