#include "log_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

const FolderRules &rules_for(const char *name) {
  if (folder.valid && std::strcmp(folder.name, name) == 0) return folder;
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
  std::memcpy(folder.name, name, std::strlen(name) + 1);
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
  struct stat opened;
  if (fstat(fd, &opened) != 0 ||
      ((S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode)) && !trusted(opened.st_uid))) {
    plain_close(fd);
    return kOpenRefused;
  }
  return fd;
}

}  // namespace

int open_log_file(const char *name, int flags, mode_t mode) {
  if (!rules_for(name).shared) return plain_open(name, flags, mode);
  return open_in_shared_folder(name, flags, mode);
}

}  // namespace dynlog
