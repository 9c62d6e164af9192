// SPDX-License-Identifier: MIT
// Writer side of the configuration store: creating stores and changing
// fields. Used by the qzcfg tool and by tests that prepare stores.
//
// Every function that returns std::string returns an empty string on
// success, else a text naming what was wrong. Writes wait up to five seconds
// for a store locked by another writer. Each call is one transaction: readers
// see all of it or none of it.
#ifndef QZLIB_ADMIN_STORE_ADMIN_H
#define QZLIB_ADMIN_STORE_ADMIN_H

#include <string>
#include <vector>

namespace qzadmin {

enum class FieldType { Bool, Enum, Ascii };

// A store's mode: its owner (root, on a device) reads and writes it, its
// group (the daemons that read it) only reads it, and no other user may open
// it. Whoever may write the store chooses which files the daemons that read
// it write; whoever may read it can hold a read open and stall every write.
// SQLite gives the store's journal the same mode (and, for root, the same
// owner and group).
inline constexpr unsigned kStoreMode = 0640;
// The mode of the folders create_store_folder makes, whatever the umask.
inline constexpr unsigned kStoreFolderMode = 0755;
// A group argument that leaves the store the group it gets from its creator
// (the creator's effective group, or the folder's where it is set-group-ID).
inline constexpr long long kOwnGroup = -1;

// Creates an empty store at path, mode kStoreMode, its group group (a group
// id) unless kOwnGroup; fails if the file exists. The store keeps a rollback
// journal: any process that may read the file reads the store, with no write
// access to its folder.
std::string create_store(const std::string &path, long long group = kOwnGroup);

// Takes an existing store for this user's writes: refuses (with what to do)
// a path that is a link, not a regular file, has more than one name, is
// owned by another user or is writable by its group or others, and a
// journal beside it that is any of these; else gives the file mode
// kStoreMode (and group, unless kOwnGroup).
std::string claim_store(const std::string &path, long long group = kOwnGroup);

// Creates the folder of path and the folders above it that are missing
// (mode kStoreFolderMode); "" when they all exist.
std::string create_store_folder(const std::string &path);

// Sets (adds or replaces, whatever type it had) one field of an existing
// store. bool values: "true"/"false"/"1"/"0"/"on"/"off". Enum and ascii
// values are stored as the bytes given, unchecked (any bytes, including
// non-ASCII and NUL); checking user input is the caller's job.
std::string set_field(const std::string &path, const std::string &table, int index,
                      const std::string &field, FieldType type, const std::string &value);

// Removes one field; fails if the store has no such field.
std::string unset_field(const std::string &path, const std::string &table, int index,
                        const std::string &field);

// One field as written or read. A bool value reads as "true" or "false".
struct Field {
  std::string table;
  int index = 0;
  std::string field;
  FieldType type = FieldType::Ascii;
  std::string value;
};

// Sets all of fields in one transaction (values as for set_field).
std::string set_fields(const std::string &path, const std::vector<Field> &fields);

// Reads one field into *out; fails if the store has no such field.
std::string get_field(const std::string &path, const std::string &table, int index,
                      const std::string &field, Field *out);

// All fields, of one table when table is not empty, ordered by table, index
// and field name (byte order).
std::string list_fields(const std::string &path, const std::string &table, std::vector<Field> *out);

// "bool", "enum", "ascii".
const char *type_name(FieldType type);
// false when name is none of the type names.
bool parse_type(const std::string &name, FieldType *type);
// false when text is none of the bool spellings above.
bool parse_bool(const std::string &text, bool *value);

}  // namespace qzadmin

#endif
