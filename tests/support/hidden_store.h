// SPDX-License-Identifier: MIT
// A test that needs no store at the store's default path, on a machine that
// has one there.
#ifndef DYNLOG_TEST_HIDDEN_STORE_H
#define DYNLOG_TEST_HIDDEN_STORE_H

#include <string>

namespace dyntest {

// Makes the file at path absent for this process and every program it
// starts from now on, and leaves the machine as it is: when the file
// exists, the process moves into a mount namespace of its own and mounts an
// empty tmpfs on the file's folder there, which goes with the process.
// Returns "" once the file is absent for the process, else why it could
// not be hidden (no root, say), for the test to skip with.
std::string hide_file(const std::string &path);

}  // namespace dyntest

#endif
