// SPDX-License-Identifier: MIT
// A store's mode and group, and taking over a store that exists.
#include "store_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin_connection.h"
#include "store_admin.h"

namespace qzadmin {
namespace {

// The files SQLite keeps beside a store while it writes (or after a writer
// died): the rollback journal, and a WAL store's log and index.
constexpr const char *kSideFiles[] = {"-journal", "-wal", "-shm"};

std::string user_text(uid_t uid) {
  const passwd *pw = ::getpwuid(uid);
  const std::string id = "uid " + std::to_string(uid);
  return pw != nullptr ? std::string(pw->pw_name) + " (" + id + ")" : id;
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "" when the file st describes may be one of this user's store files, else
// what it is instead.
std::string refusal(const struct stat &st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid())
    return "owned by " + user_text(st.st_uid) + " and not by " + user_text(::geteuid());
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "writable by its group or others (mode " + mode_text(st.st_mode) + ")";
  if (st.st_nlink != 1) return "a file of " + std::to_string(st.st_nlink) + " names (hard links)";
  return "";
}

std::string refused(const std::string &path, const std::string &file, const std::string &why) {
  const std::string what = file == path ? "" : ": its file " + file + " is";
  return "refusing store " + path + (what.empty() ? ", " : what + " ") + why +
         ": whoever may write a store chooses which files the daemons that read it write; "
         "remove it (rm " +
         file + ") and run qzcfg init again to make a store of your own";
}

}  // namespace

std::string give_store_access(int fd, const std::string &path, long long group) {
  if (group != kOwnGroup && ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) {
    const int error = errno;
    return "cannot give store " + path + " to group " + std::to_string(group) + ": " +
           std::strerror(error) +
           (error == EPERM ? " (run qzcfg as root, or as a member of that group)" : "");
  }
  if (::fchmod(fd, kStoreMode) != 0) {
    return "cannot give store " + path + " mode " + mode_text(kStoreMode) + ": " +
           std::strerror(errno);
  }
  return "";
}

std::string claim_store(const std::string &path, long long group) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    const int error = errno;
    return "cannot open store " + path + ": " + std::strerror(error) + next_step(error, path);
  }
  std::string why = refusal(st);
  if (!why.empty()) return refused(path, path, why);
  for (const char *suffix : kSideFiles) {
    const std::string side = path + suffix;
    struct stat side_st;
    if (::lstat(side.c_str(), &side_st) != 0) continue;
    why = refusal(side_st);
    if (!why.empty()) return refused(path, side, why);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot open store " + path + ": " + std::strerror(errno);
  struct stat opened;
  std::string error;
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    error = "store " + path + " was replaced while it was checked; run qzcfg init again";
  } else {
    error = give_store_access(fd, path, group);
  }
  ::close(fd);
  return error;
}

}  // namespace qzadmin
