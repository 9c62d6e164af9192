// SPDX-License-Identifier: MIT
// Layout of a store file, shared by the reader (qzapi) and the writer (admin).
#ifndef QZLIB_STORE_SCHEMA_H
#define QZLIB_STORE_SCHEMA_H

namespace qzstore {

// The marker row that tells a store from any other SQLite file.
constexpr const char *kFormatName = "qzstore";
constexpr const char *kFormatVersion = "1";

constexpr const char *kCreateSchema =
    "CREATE TABLE qz_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE qz_field("
    "  tbl TEXT NOT NULL,"
    "  idx INTEGER NOT NULL CHECK(idx >= 0),"
    "  name TEXT NOT NULL,"
    "  type TEXT NOT NULL CHECK(type IN ('bool', 'enum', 'ascii')),"
    "  value BLOB NOT NULL CHECK(type <> 'bool' OR value IN (0, 1)),"
    "  PRIMARY KEY(tbl, idx, name)) WITHOUT ROWID;";

constexpr const char *kInsertMarker =
    "INSERT INTO qz_meta(key, value) VALUES('format', ?1), ('version', ?2);";

// Gives one row when the file carries the marker of this format and version.
constexpr const char *kCheckMarker =
    "SELECT 1 FROM qz_meta WHERE key = 'format' AND value = ?1"
    " AND EXISTS(SELECT 1 FROM qz_meta WHERE key = 'version' AND value = ?2);";

constexpr const char *kSelectField =
    "SELECT type, value FROM qz_field WHERE tbl = ?1 AND idx = ?2 AND name = ?3;";

// Type names as stored in qz_field.type.
constexpr const char *kTypeBool = "bool";
constexpr const char *kTypeEnum = "enum";
constexpr const char *kTypeAscii = "ascii";

// The name of a type given by its place in the order bool, enum, ascii (the
// order of the reader's and the writer's type enumerations).
template <typename Type>
const char *type_name_of(Type type) {
  constexpr const char *kNames[] = {kTypeBool, kTypeEnum, kTypeAscii};
  return kNames[static_cast<int>(type)];
}

}  // namespace qzstore

#endif
