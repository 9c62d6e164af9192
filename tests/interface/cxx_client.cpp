// SPDX-License-Identifier: MIT
// A C++ client: includes <syslog.h> beside the library's header, defines the
// four settings, logs to a file through a shorthand and checks the line.
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "dyn_log.h"

extern "C" {
int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 0;
int __log_to_file = 1;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];
}

static_assert(LOG_ERR != DYNLOG_LEVEL_ERROR || LOG_ERR == DYNLOG_LEVEL_ERROR,
              "both sets of names are usable side by side");

int main() {
  char dir[] = "/tmp/dlxXXXXXX";
  if (mkdtemp(dir) == nullptr) return 2;
  const std::string path = std::string(dir) + "/x.log";
  std::strcpy(__log_file_name, path.c_str());

  const int line = __LINE__ + 1;
  DYNLOG_WARNING("%s=%d\n", "answer", 42);

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path.c_str());
  rmdir(dir);
  const std::string tail = " (" + std::to_string(getpid()) + "):" + __FILE__ + ":" +
                           std::to_string(line) + "\tWARNING: answer=42\n";
  const std::string got = text.str();
  if (got.size() != 19 + tail.size() || got.compare(19, std::string::npos, tail) != 0) {
    std::fprintf(stderr, "unexpected file line: %s", got.c_str());
    return 1;
  }
  return 0;
}
