// Folders and files for store tests, under the build tree's scratch folder.
#ifndef QZTEST_TEMP_DIR_H
#define QZTEST_TEMP_DIR_H

#include <memory>
#include <string>

#include "qzapi.h"

namespace qztest {

// A fresh folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool file_exists(const std::string &path);
void write_bytes(const std::string &path, const std::string &bytes);
std::string read_bytes(const std::string &path);

// Sets (or with nullptr unsets) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

struct HandleCloser {
  void operator()(void *handle) const { qz_destroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

inline Handle open_store(const std::string &path) { return Handle(qz_init_ex(path.c_str())); }

}  // namespace qztest

#endif
