// SPDX-License-Identifier: MIT
// Short-lived folders for the files a test writes.
#ifndef DYNLOG_TEST_SCRATCH_DIR_H
#define DYNLOG_TEST_SCRATCH_DIR_H

#include <string>

namespace dyntest {

// A fresh folder under /tmp with a short path (log file names must fit in 31
// characters); removed with its contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
long long file_size(const std::string &path);  // -1 when absent

}  // namespace dyntest

#endif
