// SPDX-License-Identifier: MIT
// Log file names that would have a daemon running as root append its lines
// to a part of the system: a device node, or a file in a system folder.
#ifndef QZCFG_SYSTEM_PLACES_H
#define QZCFG_SYSTEM_PLACES_H

#include <string>
#include <vector>

namespace qzcfg {

// The folders whose files belong to the system.
inline constexpr const char *kSystemFolders[] = {"/etc", "/dev", "/proc", "/sys", "/boot",
                                                 "/usr", "/bin", "/sbin", "/lib"};

// What a log file name that system_place refuses would do.
inline constexpr char kSystemPlaceEffect[] =
    "a daemon running as root would append its lines to it";

// kSystemFolders as a list.
std::vector<std::string> system_folders();

// name with ".", ".." and repeated slashes resolved by their spelling alone,
// a relative name taken from "/" (a daemon's usual working folder).
std::string lexical_path(const std::string &name);

// "" when name is no device and lies in no system folder, else what it is:
// "is a block device", "lies in system folder /etc", or, when the name
// resolves to another path (through "..", or links in its folders that
// exist), "is /etc/x, in system folder /etc".
std::string system_place(const std::string &name);

}  // namespace qzcfg

#endif
