// SPDX-License-Identifier: MIT
#include "folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "sys/file_status.h"
#include "sys/system_calls.h"

namespace dynlog {

namespace {

// As many links as a walk follows before it gives up (ELOOP), far fewer than
// the kernel's 40: a log file's name needs few.
constexpr int kMostLinks = 8;

constexpr int kEntryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

bool is_shared(const FileStatus &st) {
  return S_ISDIR(st.mode) && (st.mode & S_ISVTX) != 0 && (st.mode & S_IWOTH) != 0;
}

bool owned_by_self_or_root(const FileStatus &st, uid_t euid) {
  return st.uid == 0 || st.uid == euid;
}

// Only root and the effective user can change the folder's entries.
bool is_closed(const FileStatus &st, uid_t euid) {
  return owned_by_self_or_root(st, euid) && (st.mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool fail(int error) {
  errno = error;
  return false;
}

WalkStep failed(int error) {
  errno = error;
  return WalkStep::kFailed;
}

// Appends "/" and part (part_len bytes) to the path in text; false
// (ENAMETOOLONG) when it does not fit.
bool append_part(char (&text)[kWalkPathBytes], const char *part, std::size_t part_len) {
  std::size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] != '/') {
    if (len + 1 >= sizeof text) return fail(ENAMETOOLONG);
    text[len++] = '/';
  }
  if (len + part_len >= sizeof text) return fail(ENAMETOOLONG);
  std::memcpy(text + len, part, part_len);
  text[len + part_len] = '\0';
  return true;
}

void close_folder(FolderWalk *walk) {
  if (walk->at >= 0) plain_close(walk->at);
  walk->at = AT_FDCWD;
}

// The walk now stands in the folder st, reached by path (text) or by
// descriptor.
void enter(FolderWalk *walk, const FileStatus &st) {
  walk->owner = st.uid;
  walk->closed = walk->at == AT_FDCWD && is_closed(st, walk->euid);
  walk->folder_shared = is_shared(st);
  if (walk->folder_shared) {
    walk->below_shared = true;
    walk->met_shared = true;
  }
}

// Below a shared folder, a folder is entered only when nobody but root and
// the effective user can change it, or when it is a shared folder of theirs.
bool may_enter(const FolderWalk &walk, const FileStatus &st) {
  if (!walk.below_shared) return true;
  return is_closed(st, walk.euid) || (is_shared(st) && owned_by_self_or_root(st, walk.euid));
}

// Below a shared folder, a link is followed only when one the walk trusts
// made it and it has no other name.
bool may_follow(const FolderWalk &walk, const FileStatus &link) {
  if (!walk.below_shared) return true;
  return link.nlink == 1 && walk_trusts(walk, link.uid);
}

// Starts again at the folder named by text ("/" or "."), looked up as it is.
bool start_at(FolderWalk *walk, const char *text) {
  close_folder(walk);
  std::memcpy(walk->text, text, std::strlen(text) + 1);
  walk->below_shared = false;
  FileStatus st;
  if (!file_status(walk->text, &st)) return false;
  enter(walk, st);
  return true;
}

// Replaces the part of rest up to next (a link, read into
// walk->target, target_len bytes) with the target, and starts the target
// from "/" when it is absolute.
bool splice(FolderWalk *walk, std::size_t next, std::size_t target_len) {
  if (++walk->links > kMostLinks) return fail(ELOOP);
  const char *after = walk->rest + next;
  const std::size_t after_len = std::strlen(after);
  if (target_len + 1 + after_len >= sizeof walk->rest) return fail(ENAMETOOLONG);
  // The rest after the link moves to its place behind the target first.
  std::memmove(walk->rest + target_len + 1, after, after_len + 1);
  std::memcpy(walk->rest, walk->target, target_len);
  walk->rest[target_len] = after_len > 0 ? '/' : '\0';
  walk->rest_at = 0;
  if (walk->target[0] == '/') return start_at(walk, "/");
  return true;
}

// Reads the link open as fd into walk->target; its length, or -1.
long read_link(FolderWalk *walk, int fd) {
  const ssize_t n = plain_readlink_at(fd, "", walk->target, sizeof walk->target);
  if (n < 0) return -1;
  if (static_cast<std::size_t>(n) >= sizeof walk->target) {
    errno = ENAMETOOLONG;
    return -1;
  }
  walk->target[n] = '\0';
  return n;
}

// Takes the walk's next folder, part (the rest from part_at to next, which
// is terminated for the call): by path while the folder holding it is
// closed, else by descriptor.
WalkStep take_folder(FolderWalk *walk, std::size_t part_at, std::size_t next) {
  const char *part = walk->rest + part_at;
  const std::size_t part_len = std::strlen(part);
  const std::size_t text_len = std::strlen(walk->text);
  int fd;
  if (walk->at == AT_FDCWD) {
    if (!walk->closed && walk->start != nullptr && !walk->start_taken) {
      // The folder's path and, from this part on, the rest of the path.
      WalkStart &start = *walk->start;
      const char *after = walk->rest + next;
      std::memcpy(start.folder, walk->text, text_len + 1);
      std::memcpy(start.rest, part, part_len);
      start.rest[part_len] = '/';
      std::memcpy(start.rest + part_len + 1, after, std::strlen(after) + 1);
      start.below_shared = walk->below_shared;
      start.owner = walk->owner;
      walk->start_taken = true;
    }
    if (!append_part(walk->text, part, part_len)) return WalkStep::kFailed;
    if (walk->closed) {
      FileStatus st;
      if (!file_status_at(AT_FDCWD, walk->text, AT_SYMLINK_NOFOLLOW, &st)) {
        return WalkStep::kFailed;
      }
      if (S_ISDIR(st.mode)) {
        if (!may_enter(*walk, st)) return WalkStep::kRefused;
        enter(walk, st);
        return WalkStep::kReached;
      }
      if (!S_ISLNK(st.mode)) return failed(ENOTDIR);
      const int link = plain_open_at(AT_FDCWD, walk->text, kEntryFlags);
      walk->text[text_len] = '\0';
      if (link < 0) return WalkStep::kFailed;
      const long n = read_link(walk, link);
      plain_close(link);
      if (n < 0 || !splice(walk, next, static_cast<std::size_t>(n))) {
        return WalkStep::kFailed;
      }
      return WalkStep::kReached;
    }
    fd = plain_open_at(AT_FDCWD, walk->text, kEntryFlags);
    walk->text[text_len] = '\0';
  } else {
    fd = plain_open_at(walk->at, part, kEntryFlags);
  }
  if (fd < 0) return WalkStep::kFailed;
  FileStatus st;
  if (!file_status(fd, &st)) {
    plain_close(fd);
    return WalkStep::kFailed;
  }
  if (S_ISDIR(st.mode)) {
    if (!may_enter(*walk, st)) {
      plain_close(fd);
      return WalkStep::kRefused;
    }
    close_folder(walk);
    walk->at = fd;
    enter(walk, st);
    return WalkStep::kReached;
  }
  if (!S_ISLNK(st.mode)) {
    plain_close(fd);
    return failed(ENOTDIR);
  }
  if (!may_follow(*walk, st)) {
    plain_close(fd);
    return WalkStep::kRefused;
  }
  const long n = read_link(walk, fd);
  plain_close(fd);
  if (n < 0 || !splice(walk, next, static_cast<std::size_t>(n))) return WalkStep::kFailed;
  return WalkStep::kReached;
}

// A walk that holds nothing yet and has followed no link.
void start_fresh(FolderWalk *walk, uid_t euid, WalkStart *start) {
  walk->at = AT_FDCWD;
  walk->link_taken = false;
  walk->link_folder = AT_FDCWD;
  walk->euid = euid;
  walk->links = 0;
  walk->start = start;
  walk->start_taken = false;
  walk->folder_len = 0;
  walk->rest_at = 0;
}

}  // namespace

WalkStep begin_walk(FolderWalk *walk, const char *path, uid_t euid, WalkStart *start) {
  start_fresh(walk, euid, start);
  walk->met_shared = false;
  const std::size_t len = std::strlen(path);
  if (len >= sizeof walk->rest) return failed(ENAMETOOLONG);
  std::memcpy(walk->rest, path, len + 1);
  return start_at(walk, path[0] == '/' ? "/" : ".") ? WalkStep::kReached : WalkStep::kFailed;
}

void resume_walk(FolderWalk *walk, const WalkStart &start, uid_t euid) {
  start_fresh(walk, euid, nullptr);
  walk->start_taken = true;
  std::memcpy(walk->text, start.folder, sizeof walk->text);
  std::memcpy(walk->rest, start.rest, sizeof walk->rest);
  walk->closed = false;
  walk->below_shared = start.below_shared;
  walk->met_shared = start.below_shared;
  walk->folder_shared = false;
  walk->owner = start.owner;
}

WalkStep walk_folders(FolderWalk *walk) {
  for (;;) {
    std::size_t at = walk->rest_at;
    while (walk->rest[at] == '/') ++at;
    const char *slash = std::strchr(walk->rest + at, '/');
    if (slash == nullptr) {
      walk->rest_at = at;
      if (walk->at == AT_FDCWD) {
        walk->folder_len = std::strlen(walk->text);
        const char *leaf = walk->rest + at;
        if (!append_part(walk->text, leaf, std::strlen(leaf))) return WalkStep::kFailed;
      }
      return WalkStep::kReached;
    }
    const auto end = static_cast<std::size_t>(slash - walk->rest);
    std::size_t next = end + 1;
    walk->rest_at = next;
    if (end - at == 1 && walk->rest[at] == '.') continue;
    walk->rest[end] = '\0';
    const WalkStep step = take_folder(walk, at, next);
    // A splice rewrote rest and moved rest_at; otherwise the slash returns.
    if (walk->rest_at == next) walk->rest[end] = '/';
    if (step != WalkStep::kReached) return step;
  }
}

const char *walk_leaf(const FolderWalk &walk) {
  return walk.at == AT_FDCWD ? walk.text : walk.rest + walk.rest_at;
}

namespace {

// Keeps where the file's first link stands, as the file's place.
bool take_link_place(FolderWalk *walk) {
  if (walk->link_taken) return true;
  const char *leaf = walk_leaf(*walk);
  const std::size_t len = std::strlen(leaf);
  if (len >= sizeof walk->link_name) return fail(ENAMETOOLONG);
  if (walk->at >= 0) {
    walk->link_folder = fcntl(walk->at, F_DUPFD_CLOEXEC, 0);
    if (walk->link_folder < 0) return false;
  }
  std::memcpy(walk->link_name, leaf, len + 1);
  walk->link_taken = true;
  return true;
}

}  // namespace

WalkStep follow_leaf_link(FolderWalk *walk) {
  if (!take_link_place(walk)) return WalkStep::kFailed;
  const int fd = plain_open_at(walk->at, walk_leaf(*walk), kEntryFlags);
  if (walk->at == AT_FDCWD) walk->text[walk->folder_len] = '\0';
  if (fd < 0) return WalkStep::kFailed;
  FileStatus st;
  WalkStep step = WalkStep::kFailed;
  if (!file_status(fd, &st)) {
  } else if (!S_ISLNK(st.mode)) {
    errno = ELOOP;
  } else if (!may_follow(*walk, st)) {
    step = WalkStep::kRefused;
  } else {
    const long n = read_link(walk, fd);
    const std::size_t end = std::strlen(walk->rest);
    if (n >= 0 && splice(walk, end, static_cast<std::size_t>(n))) {
      step = WalkStep::kReached;
    }
  }
  plain_close(fd);
  return step;
}

bool walk_trusts(const FolderWalk &walk, uid_t owner) {
  return owner == 0 || owner == walk.euid || owner == walk.owner;
}

void end_walk(FolderWalk *walk) {
  close_folder(walk);
  if (walk->link_folder >= 0) plain_close(walk->link_folder);
  walk->link_folder = AT_FDCWD;
}

}  // namespace dynlog
