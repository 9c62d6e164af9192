// SPDX-License-Identifier: MIT
// The names of users and groups as the tools print them: the name, or the
// number where the machine has none.
#ifndef TOOLS_ACCOUNT_NAMES_H
#define TOOLS_ACCOUNT_NAMES_H

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <string>

namespace tools {

inline std::string user_name(uid_t uid) {
  const passwd *pw = ::getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

inline std::string group_name(gid_t gid) {
  const group *gr = ::getgrgid(gid);
  return gr != nullptr ? gr->gr_name : std::to_string(gid);
}

}  // namespace tools

#endif
