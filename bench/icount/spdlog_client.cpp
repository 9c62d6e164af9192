// SPDX-License-Identifier: MIT
// A peer: spdlog's file sink, flushed after every message, writing the same
// line as libqzdynlog's file line. It keeps its file open, so each line costs
// it one write where libqzdynlog pays four calls.
//   icount_spdlog_client spdlog_file MESSAGES SCRATCH_FOLDER
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>

#include "case_support.h"
#include "icount_marks.h"

namespace {

bool spdlog_file(int messages) {
  auto logger = spdlog::basic_logger_mt("icount", icount_log_path());
  logger->set_pattern("%Y-%m-%d %H:%M:%S (%P):%v");
  logger->flush_on(spdlog::level::trace);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(logger->info(ICOUNT_FNAME ":{}\t" ICOUNT_LABEL ": message number {} from {}",
                                ICOUNT_LINE, ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  spdlog::drop("icount");
  logger.reset();
  return icount_log_has_lines(messages);
}

const icount_case kCases[] = {{"spdlog_file", spdlog_file}, {nullptr, nullptr}};

}  // namespace

int main(int argc, char **argv) {
  const icount_case *const tables[] = {kCases, nullptr};
  return icount_main(argc, argv, tables);
}
