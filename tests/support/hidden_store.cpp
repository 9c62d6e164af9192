// SPDX-License-Identifier: MIT
#include "hidden_store.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dyntest {

std::string hide_file(const std::string &path) {
  if (access(path.c_str(), F_OK) != 0) return "";
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string cause = "this machine has a file at " + path + ", which the test cannot hide: ";
  if (unshare(CLONE_NEWNS) != 0) return cause + "unshare(CLONE_NEWNS): " + std::strerror(errno);
  // Nothing mounted from here on reaches the machine's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return cause + "making / private: " + std::strerror(errno);
  }
  if (mount("tmpfs", folder.empty() ? "/" : folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            "mode=0755,size=64k") != 0) {
    return cause + "a tmpfs on " + folder + ": " + std::strerror(errno);
  }
  if (access(path.c_str(), F_OK) == 0) return cause + "it is still there under a tmpfs";
  return "";
}

}  // namespace dyntest
