// SPDX-License-Identifier: MIT
#include "admin_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sqlite_file_status.h"
#include "store_schema.h"

namespace qzadmin {
namespace {

constexpr int kWriteTimeoutMs = 5000;
constexpr char kNotAStoreNextStep[] = "; name the store with --store or QZ_STORE)";

// A write that SQLite refused for want of permission: the file is read-only
// to this user, or its folder (where the journal goes) is.
bool refused_for_permission(int code) {
  return (code & 0xff) == SQLITE_READONLY || (code & 0xff) == SQLITE_PERM ||
         (code & 0xff) == SQLITE_CANTOPEN || (code & 0xff) == SQLITE_AUTH;
}

// Gives a WAL-mode store (as earlier versions made it) a rollback journal,
// which readers without write access to the folder can read; a store that
// has one keeps it. Needs the only connection: while another one is open
// the store stays as it is, and a later write tries again.
void leave_wal_mode(sqlite3 *db) {
  sqlite3_exec(db, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr);
}

}  // namespace

std::string folder_of(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string next_step(int error, const std::string &path) {
  switch (error) {
    case ENOENT:
      return " (folder " + folder_of(path) + " does not exist; qzcfg init creates it)";
    case EACCES:
    case EPERM:
    case EROFS:
      return " (run qzcfg as a user who may write to " + folder_of(path) + ")";
    default:
      return "";
  }
}

AdminConnection::~AdminConnection() { sqlite3_close(db_); }

std::string AdminConnection::failure(const char *what) const {
  if (db_ == nullptr)
    return "cannot " + std::string(what) + " in store " + path_ + ": out of memory";
  std::string text =
      "cannot " + std::string(what) + " in store " + path_ + ": " + sqlite3_errmsg(db_);
  if (refused_for_permission(sqlite3_extended_errcode(db_)) &&
      (::access(path_.c_str(), W_OK) != 0 || ::access(folder_of(path_).c_str(), W_OK) != 0)) {
    return text + " (permission denied: writing needs write access to " + path_ + " and to " +
           folder_of(path_) + "; run qzcfg as a user who has it, e.g. root)";
  }
  return text;
}

std::string AdminConnection::exec(const char *sql, const char *what) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure(what);
  return "";
}

std::string AdminConnection::open(const std::string &path) {
  path_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT && ::access(folder_of(path).c_str(), F_OK) == 0) {
      return "no store at " + path + " (file does not exist; qzcfg init creates it)";
    }
    if (error == ENOENT) return "no store at " + path + next_step(ENOENT, path);
    return "cannot open store " + path + ": " + std::strerror(error) +
           " (run qzcfg as a user who may read it)";
  }
  if (!S_ISREG(st.st_mode)) return "no store at " + path + " (not a regular file)";
  if (::access(path.c_str(), R_OK) != 0) {
    return "cannot open store " + path + ": " + std::strerror(errno) +
           " (run qzcfg as a user who may read it)";
  }
  // Read-write where this user may write the file, read-only elsewhere.
  qzlib::keep_sqlite_file_status_past_2038();
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return failure("open");
  }
  sqlite3_busy_timeout(db_, kWriteTimeoutMs);
  Statement check;
  if (sqlite3_prepare_v2(db_, qzstore::kCheckMarker, -1, check.out(), nullptr) != SQLITE_OK) {
    return path + " is not a qz store (" + sqlite3_errmsg(db_) + kNotAStoreNextStep;
  }
  sqlite3_bind_text(check.get(), 1, qzstore::kFormatName, -1, SQLITE_STATIC);
  sqlite3_bind_text(check.get(), 2, qzstore::kFormatVersion, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(check.get());
  if (rc == SQLITE_DONE)
    return path + " is not a qz store (format marker missing" + kNotAStoreNextStep;
  if (rc != SQLITE_ROW) return failure("check the format");
  sqlite3_reset(check.get());
  if (sqlite3_db_readonly(db_, "main") == 0) leave_wal_mode(db_);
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
