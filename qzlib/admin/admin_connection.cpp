// SPDX-License-Identifier: MIT
#include "admin_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "store_schema.h"

namespace qzadmin {
namespace {

constexpr int kWriteTimeoutMs = 5000;

}  // namespace

AdminConnection::~AdminConnection() { sqlite3_close(db_); }

std::string AdminConnection::failure(const char *what) const {
  return "cannot " + std::string(what) + " in store " + path_ + ": " +
         (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
}

std::string AdminConnection::exec(const char *sql, const char *what) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure(what);
  return "";
}

std::string AdminConnection::open(const std::string &path) {
  path_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "no store at " + path + " (file does not exist)";
  if (!S_ISREG(st.st_mode)) return "no store at " + path + " (not a regular file)";
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return failure("open");
  }
  sqlite3_busy_timeout(db_, kWriteTimeoutMs);
  Statement check;
  if (sqlite3_prepare_v2(db_, qzstore::kCheckMarker, -1, check.out(), nullptr) != SQLITE_OK) {
    return path + " is not a qz store (" + sqlite3_errmsg(db_) + ")";
  }
  sqlite3_bind_text(check.get(), 1, qzstore::kFormatName, -1, SQLITE_STATIC);
  sqlite3_bind_text(check.get(), 2, qzstore::kFormatVersion, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(check.get());
  if (rc == SQLITE_DONE) return path + " is not a qz store (format marker missing)";
  if (rc != SQLITE_ROW) return failure("check the format");
  return "";
}

std::string AdminConnection::prepare(const char *sql, Statement *stmt, const char *what) {
  if (sqlite3_prepare_v2(db_, sql, -1, stmt->out(), nullptr) != SQLITE_OK) return failure(what);
  return "";
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void bind_address(sqlite3_stmt *stmt, const std::string &table, int index,
                  const std::string &field) {
  sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  sqlite3_bind_int(stmt, 2, index);
  sqlite3_bind_text(stmt, 3, field.data(), static_cast<int>(field.size()), SQLITE_STATIC);
}

std::string field_address(const std::string &table, int index, const std::string &field) {
  return table + "[" + std::to_string(index) + "]." + field;
}

}  // namespace qzadmin
