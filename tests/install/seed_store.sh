#!/bin/sh
# SPDX-License-Identifier: MIT
# Creates the store of the installed clients' checks: every module's defaults,
# then modules Mov and Kel applied, at threshold warning, console and file on,
# logging to LOG_DIR/<module>.log.
#   seed_store.sh STORE LOG_DIR QZCFG_COMMAND...
# QZCFG_COMMAND runs qzcfg (an emulator and its arguments may come first).
set -eu
store=$1 log_dir=$2
shift 2
"$@" --store "$store" init
for module in Mov Kel; do
  "$@" --store "$store" set tavLogCfg 0 ${module}ConfigurationApply bool true
  "$@" --store "$store" set tavLogCfg 0 ${module}LogLevel enum LOG_WARNING
  "$@" --store "$store" set tavLogCfg 0 ${module}LogToConsole bool true
  "$@" --store "$store" set tavLogCfg 0 ${module}LogToFile bool true
  "$@" --store "$store" set tavLogCfg 0 ${module}LogFileName ascii "$log_dir/$module.log"
done
