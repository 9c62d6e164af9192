// SPDX-License-Identifier: MIT
// Where a benchmark puts a log file that stands for one in an ordinary
// folder: a new folder in a short base that has no shared folder (sticky and
// writable by others, like /tmp) on its path, so that the library opens the
// name as it opens /var/log/<name>. The rule, the same in the shell
// (scratch_folder.sh) and in Python (icount/scratch.py), is in
// bench/README.md.
#ifndef DYNLOG_BENCH_SCRATCH_FOLDER_H
#define DYNLOG_BENCH_SCRATCH_FOLDER_H

#include <cstddef>
#include <string>

namespace bench {

// The longest base a scratch folder is made in: "<base>/<prefix>XXXXXX"
// then stays within 20 characters, and a file name in it within the
// library's 31.
constexpr std::size_t kScratchBaseChars = 10;

// Makes "<base>/<prefix>XXXXXX" with mkdtemp in the first of /run and $HOME
// that is at most kScratchBaseChars long, lies below no shared folder and
// takes the new folder; else in /tmp, after a note on standard error that the
// cases then measure a name below a shared folder. Exits when even /tmp
// refuses.
std::string make_scratch_folder(const char *prefix);

}  // namespace bench

#endif
