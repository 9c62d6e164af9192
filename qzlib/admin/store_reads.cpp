// SPDX-License-Identifier: MIT
// Reading fields back for the qzcfg tool.
#include <sqlite3.h>

#include "admin_connection.h"
#include "store_admin.h"

namespace qzadmin {
namespace {

// Fills out from a row of (tbl, idx, name, type, value); "" or an error text.
std::string read_row(sqlite3_stmt *row, Field *out) {
  auto text = [row](int column) {
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(row, column));
    return std::string(bytes != nullptr ? bytes : "",
                       static_cast<size_t>(sqlite3_column_bytes(row, column)));
  };
  out->table = text(0);
  out->index = sqlite3_column_int(row, 1);
  out->field = text(2);
  const std::string type = text(3);
  if (!parse_type(type, &out->type)) {
    return "field " + field_address(out->table, out->index, out->field) + " has unknown type '" +
           type + "'";
  }
  out->value =
      out->type == FieldType::Bool ? (sqlite3_column_int(row, 4) != 0 ? "true" : "false") : text(4);
  return "";
}

}  // namespace

std::string get_field(const std::string &path, const std::string &table, int index,
                      const std::string &field, Field *out) {
  AdminConnection conn;
  Statement select;
  const char *sql =
      "SELECT tbl, idx, name, type, value FROM qz_field WHERE tbl = ?1 AND idx = ?2 AND name = ?3;";
  std::string error = conn.open(path);
  if (error.empty()) error = conn.prepare(sql, &select, "prepare a read");
  if (!error.empty()) return error;
  bind_address(select.get(), table, index, field);
  const int rc = sqlite3_step(select.get());
  if (rc == SQLITE_DONE)
    return "no field " + field_address(table, index, field) + " in store " + path;
  if (rc != SQLITE_ROW) return conn.failure(("read " + field_address(table, index, field)).c_str());
  return read_row(select.get(), out);
}

std::string list_fields(const std::string &path, const std::string &table,
                        std::vector<Field> *out) {
  AdminConnection conn;
  Statement select;
  const char *sql =
      "SELECT tbl, idx, name, type, value FROM qz_field WHERE ?1 = '' OR tbl = ?1"
      " ORDER BY tbl, idx, name;";
  std::string error = conn.open(path);
  if (error.empty()) error = conn.prepare(sql, &select, "prepare a listing");
  if (!error.empty()) return error;
  sqlite3_bind_text(select.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  out->clear();
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    Field f;
    error = read_row(select.get(), &f);
    if (!error.empty()) return error;
    out->push_back(f);
  }
  if (rc != SQLITE_DONE) return conn.failure("list the fields");
  return "";
}

}  // namespace qzadmin
