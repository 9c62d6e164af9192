// SPDX-License-Identifier: MIT
// The stand-in's store is a file, and what is wrong with it shows in the
// file and its folder: missing, not a file, not readable by this user, or a
// file the store library does not take for a store. The device's qzlib
// keeps its store its own way and says nothing of it.
#include "store_problem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "account_names.h"

namespace qzlog {

#ifdef QZLOG_DEFAULT_STORE
namespace {

using tools::group_name;
using tools::user_name;

// The file the stand-in opens: as qz_init_ex(NULL) chooses it.
std::string store_path() {
  const char *from_env = secure_getenv("QZ_STORE");
  if (from_env != nullptr && *from_env != '\0') return from_env;
  return QZLOG_DEFAULT_STORE;
}

std::string folder_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "root or a member of group telvd": who may read a file of this status.
std::string readers(const struct stat &st) {
  std::vector<std::string> who = {"root"};
  if (st.st_uid != 0 && (st.st_mode & S_IRUSR) != 0) who.push_back("user " + user_name(st.st_uid));
  if ((st.st_mode & S_IRGRP) != 0) who.push_back("a member of group " + group_name(st.st_gid));
  std::string text;
  for (std::size_t i = 0; i < who.size(); ++i)
    text += (i == 0 ? "" : i + 1 == who.size() ? " or " : ", ") + who[i];
  return text;
}

std::string mode_text(const struct stat &st) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

}  // namespace

std::string store_problem() {
  const std::string path = store_path();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT && ::access(folder_of(path).c_str(), F_OK) == 0)
      return "no store at " + path + " (file does not exist; qzcfg init creates it)";
    if (error == ENOENT) {
      return "no store at " + path + " (folder " + folder_of(path) +
             " does not exist; qzcfg init creates it)";
    }
    return "cannot open store " + path + ": " + std::strerror(error) +
           " (a folder on its path may not be searched; run qzlog as a user who may read it)";
  }
  if (!S_ISREG(st.st_mode)) return "no store at " + path + " (not a regular file)";
  if (::access(path.c_str(), R_OK) != 0) {
    const std::string cause = std::strerror(errno);
    return "cannot open store " + path + ": " + cause + " (owner " + user_name(st.st_uid) +
           ", group " + group_name(st.st_gid) + ", mode " + mode_text(st) + "; run qzlog as " +
           readers(st) + ")";
  }
  return path + " is not a qz store (the store library cannot open it; name the store with " +
         "QZ_STORE)";
}

#else

std::string store_problem() {
  return "the device's qzlib opened no store (see where it keeps its store and who may read "
         "it)";
}

#endif

}  // namespace qzlog
