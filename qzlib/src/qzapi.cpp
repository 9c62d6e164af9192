// SPDX-License-Identifier: MIT
// The exported functions of libqzlib.
#include "qzapi.h"

#include <cstdlib>
#include <string>

#include "export.h"
#include "fork_guard.h"
#include "lock_wait.h"
#include "store_handle.h"
#include "text_copy.h"

#ifndef QZLIB_DEFAULT_STORE
#error "QZLIB_DEFAULT_STORE must name the default store file"
#endif

namespace {

using qzimpl::FieldKind;
using qzimpl::StoreHandle;

// QZ_STORE, unless the program runs with privileges its user lacks
// (set-user-ID, set-group-ID, file capabilities): then, as secure_getenv
// has it, the variable counts as unset, so that a user cannot choose the
// file such a program reads its configuration from.
std::string default_store_path() {
  const char *from_env = secure_getenv("QZ_STORE");
  if (from_env != nullptr && *from_env != '\0') return from_env;
  return QZLIB_DEFAULT_STORE;
}

class BoolSink : public qzimpl::ValueSink {
 public:
  explicit BoolSink(bool *out) : out_(out) {}
  qz_error accept(const unsigned char *, int, bool flag) override {
    *out_ = flag;
    return QZ_OK;
  }

 private:
  bool *out_;
};

class TextSink : public qzimpl::ValueSink {
 public:
  TextSink(char *buf, int size) : buf_(buf), size_(size) {}
  qz_error accept(const unsigned char *bytes, int length, bool) override {
    return qzimpl::copy_text(bytes, length, buf_, size_);
  }

 private:
  char *buf_;
  int size_;
};

// One read, tried again while another connection keeps the store locked;
// fork() waits for a try, never for the pause between two.
qz_error read_field(void *handle, const char *table, int index, const char *field, FieldKind kind,
                    qzimpl::ValueSink &sink) {
  auto *store = static_cast<StoreHandle *>(handle);
  qzimpl::LockWait wait(store->timeout_ms());
  for (;;) {
    qz_error result;
    {
      qzimpl::ReadScope scope;
      result = store->read(table, index, field, kind, sink);
    }
    if (result != QZ_TIMEOUT || !wait.pause()) return result;
  }
}

bool valid_address(void *handle, const char *table, int index, const char *field) {
  return handle != nullptr && table != nullptr && field != nullptr && index >= 0;
}

qz_error get_text(void *handle, const char *table, int index, const char *field, char *buf,
                  int size, FieldKind kind) {
  if (!valid_address(handle, table, index, field) || buf == nullptr || size < 1) {
    return QZ_INVALID_INPUT;
  }
  TextSink sink(buf, size);
  return read_field(handle, table, index, field, kind, sink);
}

}  // namespace

extern "C" {

QZ_EXPORT void *qz_init_ex(const char *commsock) {
  qzimpl::install_fork_guard();
  const std::string path = commsock != nullptr ? std::string(commsock) : default_store_path();
  // Opened under the fork guard, like a read, and tried again after a pause
  // outside it while another connection keeps the store locked.
  const int timeout_ms = qzimpl::timeout_from_environment();
  qzimpl::LockWait wait(timeout_ms);
  for (;;) {
    bool busy = false;
    std::unique_ptr<StoreHandle> handle;
    {
      qzimpl::ReadScope scope;
      handle = StoreHandle::open(path, timeout_ms, &busy);
    }
    if (handle != nullptr || !busy || !wait.pause()) return handle.release();
  }
}

QZ_EXPORT void qz_destroy(void *handle) {
  qzimpl::ReadScope scope;
  delete static_cast<StoreHandle *>(handle);
}

QZ_EXPORT qz_error qz_get_bool(void *handle, const char *table, int index, const char *field,
                               bool *value) {
  if (!valid_address(handle, table, index, field) || value == nullptr) return QZ_INVALID_INPUT;
  BoolSink sink(value);
  return read_field(handle, table, index, field, FieldKind::Bool, sink);
}

QZ_EXPORT qz_error qz_get_enum(void *handle, const char *table, int index, const char *field,
                               char *buf, int size) {
  return get_text(handle, table, index, field, buf, size, FieldKind::Enum);
}

QZ_EXPORT qz_error qz_get_ascii(void *handle, const char *table, int index, const char *field,
                                char *buf, int size) {
  return get_text(handle, table, index, field, buf, size, FieldKind::Ascii);
}

}  // extern "C"
