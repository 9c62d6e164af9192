// SPDX-License-Identifier: MIT
#include "system_places.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace qzcfg {
namespace {

std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string joined_path(const std::vector<std::string> &parts, std::size_t from, std::size_t to) {
  std::string path;
  for (std::size_t i = from; i < to; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

// The real path of the longest beginning of lexical (itself included) that
// exists, with the rest of lexical after it.
std::string resolved_path(const std::string &lexical) {
  const std::vector<std::string> parts = components(lexical.substr(1));
  for (std::size_t n = parts.size(); n > 0; --n) {
    char real[PATH_MAX];
    if (::realpath(joined_path(parts, 0, n).c_str(), real) == nullptr) continue;
    const std::string rest = n < parts.size() ? joined_path(parts, n, parts.size()) : "";
    return std::string(real) == "/" && !rest.empty() ? rest : real + rest;
  }
  return lexical;
}

// The system folder path lies in, or null.
const char *system_folder_of(const std::string &path) {
  for (const char *folder : kSystemFolders) {
    const std::string f = folder;
    if (path == f || path.compare(0, f.size() + 1, f + "/") == 0) return folder;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> system_folders() {
  return std::vector<std::string>(std::begin(kSystemFolders), std::end(kSystemFolders));
}

std::string lexical_path(const std::string &name) {
  std::vector<std::string> kept;
  for (const std::string &part : components(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(part);
    }
  }
  return joined_path(kept, 0, kept.size());
}

std::string system_place(const std::string &name) {
  const std::string lexical = lexical_path(name);
  const std::string real = resolved_path(lexical);
  const std::string as_named = real == name ? "" : "is " + real + ", ";
  struct stat st;
  if (::stat(real.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))) {
    const char *kind = S_ISBLK(st.st_mode) ? "block" : "character";
    return (as_named.empty() ? "is a " : as_named + "a ") + kind + " device";
  }
  if (const char *folder = system_folder_of(lexical)) {
    return (lexical == name ? std::string("lies") : "is " + lexical + ",") + " in system folder " +
           folder;
  }
  if (const char *folder = system_folder_of(real)) {
    return (as_named.empty() ? std::string("lies ") : as_named) + "in system folder " + folder;
  }
  return "";
}

}  // namespace qzcfg
