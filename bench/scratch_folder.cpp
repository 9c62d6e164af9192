// SPDX-License-Identifier: MIT
#include "scratch_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

namespace {

// Whether a folder on the way to path (path's own included) is sticky and
// writable by others.
bool below_shared_folder(const std::string &path) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    struct stat st;
    if (stat(path.substr(0, end).c_str(), &st) != 0) return true;
    if ((st.st_mode & S_ISVTX) != 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  }
  return false;
}

bool try_base(const std::string &base, const char *prefix, std::string &made) {
  if (base.empty() || base[0] != '/' || base.size() > kScratchBaseChars ||
      below_shared_folder(base)) {
    return false;
  }
  std::string pattern = base + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  made = pattern;
  return true;
}

}  // namespace

std::string make_scratch_folder(const char *prefix) {
  std::string made;
  const char *home = std::getenv("HOME");
  if (try_base("/run", prefix, made) || (home != nullptr && try_base(home, prefix, made))) {
    return made;
  }
  std::fprintf(stderr,
               "bench: neither /run nor $HOME (%s) is a short ordinary folder that takes a new "
               "folder; the scratch folder is in /tmp, and its cases measure a name below a "
               "shared folder\n",
               home != nullptr ? home : "unset");
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

}  // namespace bench
