// SPDX-License-Identifier: MIT
#include "captured_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "scratch_dir.h"

namespace dyntest {

namespace {

struct Redirect {
  int fd;
  int saved;
  std::string path;
};

Redirect redirect(int fd, const std::string &path) {
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) throw std::runtime_error("cannot open capture file");
  Redirect r = {fd, dup(fd), path};
  dup2(file, fd);
  close(file);
  return r;
}

std::string restore(const Redirect &r) {
  dup2(r.saved, r.fd);
  close(r.saved);
  return read_file(r.path);
}

}  // namespace

Captured capture_output(const std::function<void()> &body) {
  ScratchDir dir;
  std::fflush(stdout);
  std::fflush(stderr);
  const Redirect out = redirect(STDOUT_FILENO, dir.file("out"));
  const Redirect err = redirect(STDERR_FILENO, dir.file("err"));
  body();
  std::fflush(stdout);
  std::fflush(stderr);
  Captured captured;
  captured.err = restore(err);
  captured.out = restore(out);
  return captured;
}

}  // namespace dyntest
