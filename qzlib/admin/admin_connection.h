// SPDX-License-Identifier: MIT
// A writer's connection to an existing store, checked to carry the store
// marker, closed when the object goes.
#ifndef QZLIB_ADMIN_ADMIN_CONNECTION_H
#define QZLIB_ADMIN_ADMIN_CONNECTION_H

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qzadmin {

class Statement;

class AdminConnection {
 public:
  AdminConnection() = default;
  ~AdminConnection();
  AdminConnection(const AdminConnection &) = delete;
  AdminConnection &operator=(const AdminConnection &) = delete;

  // Opens the store at path (never creates one); "" or an error text.
  std::string open(const std::string &path);
  // Runs sql (no results); "" or an error text naming what.
  std::string exec(const char *sql, const char *what);
  // "" or an error text naming what, with the connection's last error.
  std::string failure(const char *what) const;
  // Prepares sql into *stmt; "" or an error text naming what.
  std::string prepare(const char *sql, Statement *stmt, const char *what);

  sqlite3 *db() const { return db_; }
  const std::string &path() const { return path_; }

 private:
  sqlite3 *db_ = nullptr;
  std::string path_;
};

// Finalizes the statement when it goes.
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  sqlite3_stmt **out() { return &stmt_; }
  sqlite3_stmt *get() const { return stmt_; }

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

// Runs body inside BEGIN IMMEDIATE ... COMMIT; rolls back when body returns
// an error text.
template <typename Body>
std::string in_transaction(AdminConnection &conn, Body body) {
  std::string error = conn.exec("BEGIN IMMEDIATE;", "start a write");
  if (!error.empty()) return error;
  error = body();
  if (error.empty()) error = conn.exec("COMMIT;", "commit the write");
  if (!error.empty()) conn.exec("ROLLBACK;", "roll back");
  return error;
}

// The folder a store path names ("." for a bare file name).
std::string folder_of(const std::string &path);

// What to do about a failed system call on a store path with errno error,
// as " (...)" to append to the message, or "" when there is nothing to say.
std::string next_step(int error, const std::string &path);

// Binds a field's address to the parameters ?1 (table), ?2 (index), ?3 (name).
void bind_address(sqlite3_stmt *stmt, const std::string &table, int index,
                  const std::string &field);

// "TABLE[INDEX].FIELD"
std::string field_address(const std::string &table, int index, const std::string &field);

}  // namespace qzadmin

#endif
