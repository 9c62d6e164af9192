// SPDX-License-Identifier: MIT
// One open store: the connection, the path it came from, the process that
// opened it. Behind every void* handle of the public interface.
#ifndef QZLIB_STORE_HANDLE_H
#define QZLIB_STORE_HANDLE_H

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "qzapi.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qzimpl {

enum class FieldKind { Bool, Enum, Ascii };

// Receives the stored value of a field that exists with the wanted kind.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  // bytes/size for enum and ascii fields; a bool field gives flag.
  virtual qz_error accept(const unsigned char *bytes, int size, bool flag) = 0;
};

// QZ_TIMEOUT_MS when it is a plain decimal number in range, else the default
// (also in a set-user-ID, set-group-ID or file-capability program, which
// ignores it).
int timeout_from_environment();

class StoreHandle {
 public:
  // nullptr when path holds no store, or, with *busy set, when another
  // connection keeps it locked: the caller waits (lock_wait.h) and tries
  // again. Reads wait up to timeout_ms for a locked store.
  static std::unique_ptr<StoreHandle> open(const std::string &path, int timeout_ms, bool *busy);
  ~StoreHandle();
  StoreHandle(const StoreHandle &) = delete;
  int timeout_ms() const { return timeout_ms_; }
  StoreHandle &operator=(const StoreHandle &) = delete;

  // Looks the field up and hands its value to sink when it has kind. A
  // store locked by another connection gives QZ_TIMEOUT at once: the caller
  // waits (lock_wait.h), up to timeout_ms(), and tries again.
  qz_error read(const char *table, int index, const char *field, FieldKind kind, ValueSink &sink);

 private:
  StoreHandle() = default;
  bool connect(bool *busy);
  void disconnect();
  void abandon();
  qz_error make_usable_here();
  qz_error step_read(const char *table, int index, const char *field, FieldKind kind,
                     ValueSink &sink);

  std::mutex mutex_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  pid_t owner_ = 0;
  int timeout_ms_ = 0;
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *select_ = nullptr;
};

}  // namespace qzimpl

#endif
