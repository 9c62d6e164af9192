// SPDX-License-Identifier: MIT
// The libqzdynlog this process has loaded, and the version it identifies
// itself with.
#ifndef QZLOG_LOADED_LIBRARY_H
#define QZLOG_LOADED_LIBRARY_H

#include <string>

namespace qzlog {

struct LoadedLibrary {
  std::string path;            // the file the dynamic linker loaded; empty if not loaded
  std::string identification;  // "libqzdynlog 1.2.0"; empty if the file holds none
};

LoadedLibrary loaded_library();

}  // namespace qzlog

#endif
