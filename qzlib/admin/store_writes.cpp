// SPDX-License-Identifier: MIT
// Creating stores and changing their fields.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "admin_connection.h"
#include "sqlite_file_status.h"
#include "store_access.h"
#include "store_admin.h"
#include "store_schema.h"

namespace qzadmin {
namespace {

std::string check_address(const std::string &table, int index, const std::string &field) {
  if (index < 0) return "bad index " + std::to_string(index) + " for " + table + "." + field;
  return "";
}

std::string insert_field(AdminConnection &conn, sqlite3_stmt *insert, const Field &f) {
  std::string error = check_address(f.table, f.index, f.field);
  if (!error.empty()) return error;
  sqlite3_reset(insert);
  bind_address(insert, f.table, f.index, f.field);
  sqlite3_bind_text(insert, 4, type_name(f.type), -1, SQLITE_STATIC);
  if (f.type == FieldType::Bool) {
    bool flag = false;
    if (!parse_bool(f.value, &flag)) {
      return "bad bool value '" + f.value + "' for " + field_address(f.table, f.index, f.field) +
             " (use true, false, 1, 0, on or off)";
    }
    sqlite3_bind_int(insert, 5, flag ? 1 : 0);
  } else {
    // A blob keeps every byte, NUL included.
    sqlite3_bind_blob(insert, 5, f.value.data(), static_cast<int>(f.value.size()), SQLITE_STATIC);
  }
  if (sqlite3_step(insert) != SQLITE_DONE) {
    return conn.failure(("write " + field_address(f.table, f.index, f.field)).c_str());
  }
  return "";
}

// Gives a fresh database the tables and the marker. It keeps SQLite's
// rollback journal, so that any process that may read the file reads the
// store, without write access to its folder: in WAL mode every reader must
// create or write the -shm file beside it. Each write is still one
// transaction, and a reader's statement sees it whole or not at all; a
// reader only waits (its busy timeout) while a writer commits.
std::string lay_out_store(sqlite3 *db) {
  Statement insert;
  if (sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, qzstore::kCreateSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, qzstore::kInsertMarker, -1, insert.out(), nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(db);
  }
  sqlite3_bind_text(insert.get(), 1, qzstore::kFormatName, -1, SQLITE_STATIC);
  sqlite3_bind_text(insert.get(), 2, qzstore::kFormatVersion, -1, SQLITE_STATIC);
  if (sqlite3_step(insert.get()) != SQLITE_DONE ||
      sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(db);
  }
  return "";
}

}  // namespace

std::string create_store(const std::string &path, long long group) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kStoreMode);
  if (fd < 0) {
    if (errno == EEXIST) return "cannot create store " + path + ": file already exists";
    const int error = errno;
    return "cannot create store " + path + ": " + std::strerror(error) + next_step(error, path);
  }
  // The exact mode, whatever the umask; SQLite gives the journal the same.
  std::string error = give_store_access(fd, path, group);
  ::close(fd);
  if (!error.empty()) {
    ::unlink(path.c_str());
    return error;
  }
  // An empty file is an empty database: it gets the layout and the marker.
  sqlite3 *db = nullptr;
  qzlib::keep_sqlite_file_status_past_2038();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    error = lay_out_store(db);
  }
  sqlite3_close(db);
  if (error.empty()) return "";
  ::unlink(path.c_str());
  return "cannot create store " + path + ": " + error;
}

std::string create_store_folder(const std::string &path) {
  const std::string folder = folder_of(path);
  std::string made;
  std::string::size_type at = 0;
  int error = 0;
  while (at != std::string::npos && error == 0) {
    at = folder.find('/', at + 1);
    made = folder.substr(0, at);
    if (made.empty()) continue;
    if (::mkdir(made.c_str(), kStoreFolderMode) == 0) {
      // The exact mode, whatever the umask: no folder of the store's path
      // that others may write.
      if (::chmod(made.c_str(), kStoreFolderMode) != 0) error = errno;
    } else if (errno != EEXIST) {
      error = errno;
    }
  }
  if (error == 0) return "";
  return "cannot create folder " + made + " for store " + path + ": " + std::strerror(error) +
         next_step(error, made);
}

std::string set_fields(const std::string &path, const std::vector<Field> &fields) {
  AdminConnection conn;
  Statement insert;
  const char *sql =
      "INSERT OR REPLACE INTO qz_field(tbl, idx, name, type, value) VALUES(?1, ?2, ?3, ?4, ?5);";
  std::string error = conn.open(path);
  if (error.empty()) error = conn.prepare(sql, &insert, "prepare a write");
  if (!error.empty()) return error;
  return in_transaction(conn, [&]() -> std::string {
    for (const Field &f : fields) {
      std::string e = insert_field(conn, insert.get(), f);
      if (!e.empty()) return e;
    }
    return "";
  });
}

std::string set_field(const std::string &path, const std::string &table, int index,
                      const std::string &field, FieldType type, const std::string &value) {
  return set_fields(path, {Field{table, index, field, type, value}});
}

std::string unset_field(const std::string &path, const std::string &table, int index,
                        const std::string &field) {
  std::string error = check_address(table, index, field);
  if (!error.empty()) return error;
  AdminConnection conn;
  Statement remove;
  const char *sql = "DELETE FROM qz_field WHERE tbl = ?1 AND idx = ?2 AND name = ?3;";
  error = conn.open(path);
  if (error.empty()) error = conn.prepare(sql, &remove, "prepare a removal");
  if (!error.empty()) return error;
  bind_address(remove.get(), table, index, field);
  if (sqlite3_step(remove.get()) != SQLITE_DONE) {
    return conn.failure(("remove " + field_address(table, index, field)).c_str());
  }
  if (sqlite3_changes(conn.db()) == 0) {
    return "no field " + field_address(table, index, field) + " in store " + path;
  }
  return "";
}

}  // namespace qzadmin
