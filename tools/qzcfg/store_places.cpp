// SPDX-License-Identifier: MIT
#include "store_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "account_names.h"
#include "json_text.h"
#include "store_admin.h"
#include "system_places.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

using tools::group_name;
using tools::user_name;

const char *place_name(Place place) {
  switch (place) {
    case Place::Store:
      return "the store";
    case Place::StoreFolder:
      return "the store's folder";
    case Place::FolderAbove:
      break;
  }
  return "a folder above the store";
}

bool trusted(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The folder of path, which is absolute and not "/".
std::string parent_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The store, then each folder up to "/".
std::vector<std::string> chain(const std::string &store) {
  std::vector<std::string> places = {store};
  while (places.back() != "/") places.push_back(parent_of(places.back()));
  return places;
}

// Who other than the trusted users may write the place st describes:
// "user bob, group staff and every user", or "".
std::string writers(const struct stat &st) {
  std::vector<std::string> who;
  if (!trusted(st.st_uid)) who.push_back("user " + user_name(st.st_uid));
  if ((st.st_mode & S_IWGRP) != 0) who.push_back("group " + group_name(st.st_gid));
  if ((st.st_mode & S_IWOTH) != 0) who.emplace_back("every user");
  return joined(who, ", ", " and ");
}

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

PlaceProblem problem(const std::string &path, Place place, const struct stat &st,
                     const std::string &who) {
  return {path, place, user_name(st.st_uid), group_name(st.st_gid), octal(st.st_mode), who};
}

// A file or folder already looked at, by another name perhaps.
using Seen = std::vector<std::pair<dev_t, ino_t>>;

void add_chain(const std::vector<std::string> &places, Seen *seen, std::vector<PlaceProblem> *out) {
  struct stat below {};
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string &path = places[i];
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    bool first = true;
    for (const auto &[dev, ino] : *seen) first = first && !(dev == st.st_dev && ino == st.st_ino);
    if (first) {
      seen->emplace_back(st.st_dev, st.st_ino);
      const Place place = i == 0 ? Place::Store : i == 1 ? Place::StoreFolder : Place::FolderAbove;
      std::string who = writers(st);
      // In a sticky folder only an entry's owner (and the folder's, and
      // root) may rename or remove it.
      const bool kept =
          i >= 2 && (st.st_mode & S_ISVTX) != 0 && trusted(st.st_uid) && trusted(below.st_uid);
      if (!who.empty() && !kept) {
        out->push_back(problem(path, place, st, who));
      } else if (i == 0 && (st.st_mode & S_IROTH) != 0) {
        out->push_back(problem(path, place, st, "every user"));
        out->back().read = true;
      }
    }
    below = st;
  }
}

}  // namespace

std::vector<PlaceProblem> store_place_problems(const std::string &path) {
  std::string given = path;
  if (given[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    given = std::string(cwd) + "/" + given;
  }
  Seen seen;
  std::vector<PlaceProblem> out;
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) != nullptr) add_chain(chain(real), &seen, &out);
  add_chain(chain(lexical_path(given)), &seen, &out);
  return out;
}

std::string place_line(const PlaceProblem &p) {
  const std::string head = std::string(p.read ? "readable" : "writable") + " by " + p.who + ": " +
                           place_name(p.place) + " " + printable(p.path) + " (owner " + p.owner +
                           ", group " + p.group + ", mode " + p.mode + "): ";
  if (p.read) {
    return head + "any user may hold it open and stall its writes; qzcfg init gives it mode " +
           octal(qzadmin::kStoreMode);
  }
  if (p.place == Place::Store)
    return head + "they choose which files the daemons that read it write";
  if (p.place == Place::StoreFolder) {
    return head +
           "they may replace the store or plant its journal beside it, and so choose which files "
           "the daemons that read it write";
  }
  return head + "they may replace the folders below it, and with them the store";
}

std::string place_json(const PlaceProblem &p) {
  return "{\"path\":" + json_string(p.path) + ",\"place\":" + json_string(place_name(p.place)) +
         ",\"owner\":" + json_string(p.owner) + ",\"group\":" + json_string(p.group) +
         ",\"mode\":" + json_string(p.mode) + ",\"" + (p.read ? "readable" : "writable") +
         "_by\":" + json_string(p.who) + "}";
}

}  // namespace qzcfg
