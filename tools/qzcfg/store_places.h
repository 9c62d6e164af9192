// SPDX-License-Identifier: MIT
// The places on a store's path that users other than root may write: the
// store itself, its folder and every folder above it. Whoever may write the
// store, or replace it, chooses which files the daemons that read it write.
#ifndef QZCFG_STORE_PLACES_H
#define QZCFG_STORE_PLACES_H

#include <string>
#include <vector>

namespace qzcfg {

enum class Place { Store, StoreFolder, FolderAbove };

struct PlaceProblem {
  std::string path;
  Place place;
  std::string owner;  // user and group names (or numbers)
  std::string group;
  std::string mode;   // "0775"
  std::string who;    // "user bob, group staff and every user"
  bool read = false;  // the store readable by every user (who may then stall its writes)
};

// The problems of the store at path (which exists) and of the folders of
// its real path and of its path as given, up to "/". Trusted: root, and the
// user who runs qzcfg (whose own store it may be). A folder that others may
// write is a problem unless it is sticky and the entry below it on the path
// is a trusted user's; the store's own folder always is, as others could
// plant its journal there.
std::vector<PlaceProblem> store_place_problems(const std::string &path);

// "writable by every user: the store's folder /tmp/q (owner root, group
// root, mode 0777): they may ..."
std::string place_line(const PlaceProblem &p);
std::string place_json(const PlaceProblem &p);

}  // namespace qzcfg

#endif
