// SPDX-License-Identifier: MIT
// The file destination: a line appended to the log file, which is opened for
// the line (with the rules of a shared folder, log_file_open.h), written
// after ending a line a full disk cut short there before (cut_line.h),
// written again to the file now at the name when the one it went to was
// deleted meanwhile, synced when its level asks for it (file_sync.h), rotated
// when it has grown too large (file_rotation.h), and closed. A file that cannot be opened is
// reported on standard output.
#ifndef DYNLOG_FILE_DESTINATION_H
#define DYNLOG_FILE_DESTINATION_H

#include "output/line_layout.h"
#include "output/message_format.h"

namespace dynlog {

// Writes the line of origin, at level, and message to the file named file_name:
// DYNLOG_FILE_NAME_SIZE bytes, terminated or not. The caller holds the output lock. Out of line:
// the console's path stays free of the file's frame.
__attribute__((noinline)) void file_destination(const LineOrigin &origin, int level,
                                                const char *file_name, const Message &message);

}  // namespace dynlog

#endif
