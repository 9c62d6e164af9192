// SPDX-License-Identifier: MIT
#include "store_handle.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "error_mapping.h"
#include "sqlite_file_status.h"
#include "store_schema.h"

namespace qzimpl {
namespace {

constexpr int kDefaultTimeoutMs = 1000;
constexpr long kMaxTimeoutMs = 600000;

}  // namespace

// Counts as unset in a program that runs with privileges its user lacks
// (secure_getenv), as QZ_STORE does.
int timeout_from_environment() {
  const char *text = secure_getenv("QZ_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return kDefaultTimeoutMs;
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > kMaxTimeoutMs) return kDefaultTimeoutMs;
  return static_cast<int>(value);
}

namespace {

// Connections a child process inherited from its parent. Using or closing
// one in the child could disturb the parent's locks and files, so they are
// kept here, reachable and untouched, for the life of the process.
struct AbandonedConnection {
  sqlite3 *db;
  AbandonedConnection *next;
};
std::atomic<AbandonedConnection *> g_abandoned{nullptr};

void keep_abandoned(sqlite3 *db) {
  auto *node = new AbandonedConnection{db, g_abandoned.load()};
  while (!g_abandoned.compare_exchange_weak(node->next, node)) {
  }
}

// The path made absolute, so that a reopen after a chdir() finds the same file.
std::string absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

bool same_file(const struct stat &st, dev_t device, ino_t inode) {
  return st.st_dev == device && st.st_ino == inode;
}

bool known_type(const char *name) {
  return std::strcmp(name, qzstore::kTypeBool) == 0 || std::strcmp(name, qzstore::kTypeEnum) == 0 ||
         std::strcmp(name, qzstore::kTypeAscii) == 0;
}

}  // namespace

std::unique_ptr<StoreHandle> StoreHandle::open(const std::string &path, int timeout_ms,
                                               bool *busy) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::unique_ptr<StoreHandle> handle(new StoreHandle());
  handle->path_ = absolute(path);
  handle->device_ = st.st_dev;
  handle->inode_ = st.st_ino;
  handle->owner_ = ::getpid();
  handle->timeout_ms_ = timeout_ms;
  if (!handle->connect(busy)) return nullptr;
  return handle;
}

StoreHandle::~StoreHandle() {
  if (owner_ == ::getpid()) {
    disconnect();
  } else {
    abandon();
  }
}

bool StoreHandle::connect(bool *busy) {
  *busy = false;
  // No SQLITE_OPEN_CREATE: opening never makes a file. The handle's own
  // mutex serialises use of the connection. No busy handler: a store locked
  // by another connection gives SQLITE_BUSY at once, and the caller waits
  // (lock_wait.h) holding nothing.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  qzlib::keep_sqlite_file_status_past_2038();
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    disconnect();
    return false;
  }
  sqlite3_stmt *check = nullptr;
  int rc = sqlite3_exec(db_, "PRAGMA query_only = 1;", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db_, qzstore::kCheckMarker, -1, &check, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(check, 1, qzstore::kFormatName, -1, SQLITE_STATIC);
    sqlite3_bind_text(check, 2, qzstore::kFormatVersion, -1, SQLITE_STATIC);
    rc = sqlite3_step(check);
  }
  sqlite3_finalize(check);
  const bool is_store = rc == SQLITE_ROW;
  if (is_store) {
    rc = sqlite3_prepare_v3(db_, qzstore::kSelectField, -1, SQLITE_PREPARE_PERSISTENT, &select_,
                            nullptr);
  }
  if (!is_store || rc != SQLITE_OK) {
    *busy = (rc & 0xff) == SQLITE_BUSY;
    disconnect();
    return false;
  }
  return true;
}

void StoreHandle::disconnect() {
  sqlite3_finalize(select_);
  select_ = nullptr;
  sqlite3_close(db_);
  db_ = nullptr;
}

void StoreHandle::abandon() {
  if (db_ != nullptr) keep_abandoned(db_);
  db_ = nullptr;
  select_ = nullptr;
}

qz_error StoreHandle::make_usable_here() {
  const pid_t self = ::getpid();
  if (owner_ != self) {
    abandon();
    owner_ = self;
  }
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT ? QZ_SHUTDOWN : QZ_ERROR;
  if (!same_file(st, device_, inode_)) return QZ_SHUTDOWN;
  bool busy = false;
  if (db_ == nullptr && !connect(&busy)) return busy ? QZ_TIMEOUT : QZ_ERROR;
  return QZ_OK;
}

qz_error StoreHandle::read(const char *table, int index, const char *field, FieldKind kind,
                           ValueSink &sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  const qz_error usable = make_usable_here();
  if (usable != QZ_OK) return usable;
  const qz_error result = step_read(table, index, field, kind, sink);
  // Ends the read transaction.
  sqlite3_reset(select_);
  return result;
}

qz_error StoreHandle::step_read(const char *table, int index, const char *field, FieldKind kind,
                                ValueSink &sink) {
  sqlite3_reset(select_);
  sqlite3_bind_text(select_, 1, table, -1, SQLITE_STATIC);
  sqlite3_bind_int(select_, 2, index);
  sqlite3_bind_text(select_, 3, field, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(select_);
  if (rc == SQLITE_DONE) return QZ_NOSUCH_ITEM;
  if (rc != SQLITE_ROW) return error_from_sqlite(rc);

  const char *stored_type = reinterpret_cast<const char *>(sqlite3_column_text(select_, 0));
  if (stored_type == nullptr || !known_type(stored_type)) return QZ_ERROR;
  if (std::strcmp(stored_type, qzstore::type_name_of(kind)) != 0) return QZ_WRONG_TYPE;

  if (kind == FieldKind::Bool) {
    if (sqlite3_column_type(select_, 1) != SQLITE_INTEGER) return QZ_ERROR;
    const sqlite3_int64 flag = sqlite3_column_int64(select_, 1);
    if (flag != 0 && flag != 1) return QZ_ERROR;
    return sink.accept(nullptr, 0, flag == 1);
  }
  const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(select_, 1));
  const int size = sqlite3_column_bytes(select_, 1);
  if (bytes == nullptr && size != 0) return QZ_ERROR;
  return sink.accept(bytes, size, false);
}

}  // namespace qzimpl
