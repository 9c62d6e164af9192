// SPDX-License-Identifier: MIT
// A C++ client of an installed libqzdynlog, built through its CMake package.
// It takes module Kel's logging configuration from the store named by
// $QZ_STORE and logs one message that passes the configured threshold
// (warning) and one that does not.
#include <dyn_log.h>

#include <string>

extern "C" {
int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 0;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];
}

int main() {
  if (dynlog_lib_init() != 0) return 1;
  set_log_level(true, "Kel", "install_client_cxx");
  const std::string language = "C++";
  DYNLOG_INFO("below the threshold %d\n", __log_level);
  log_printf(DYNLOG_LEVEL_WARNING, "install_client.cpp", 9, "installed %s client\n",
             language.c_str());
  return dynlog_lib_uninit() == 0 ? 0 : 1;
}
