// SPDX-License-Identifier: MIT
// Who may open a store's file: its mode and group, given when the store is
// made or taken over.
#ifndef QZLIB_ADMIN_STORE_ACCESS_H
#define QZLIB_ADMIN_STORE_ACCESS_H

#include <string>

namespace qzadmin {

// Gives the store open at fd (named path in messages) group (unless
// kOwnGroup), then mode kStoreMode; "" or an error text.
std::string give_store_access(int fd, const std::string &path, long long group);

}  // namespace qzadmin

#endif
