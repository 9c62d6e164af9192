# SPDX-License-Identifier: MIT
"""The cases of the table: each libqzdynlog case with its floor (the least
work the same output could cost, done by hand) and its goal, and the peers.
The names are the clients' (library_cases.c, floor_cases.c, stdio_case.c,
spdlog_client.cpp)."""

# The marks alone; its count is taken off every case.
MARKS_CASE = "nothing"
CLIENT_OF_CASE = {"spdlog_file": "icount_spdlog_client"}
DEFAULT_CLIENT = "icount_client"
# Fewer messages for the long lines, whose traces are long: the count is the
# same for each.
MESSAGES_OF_CASE = {"file_64k": 20, "file_64k_by_hand": 20, "file_64k_printf": 20,
                    "file_64k_snprintf_by_hand": 20, "file_1mb": 6, "file_1mb_by_hand": 6}


# Where a case's log file is. By default "<scratch>/i.log", the scratch
# folder made in an ordinary folder (scratch.py); "tmp" a file directly in
# /tmp, as the default name /tmp/<exec>.log; "below-tmp" the scratch folder
# made in /tmp, a folder of the user's below a shared folder.
LOG_PLACE_OF_CASE = {"file_tmp": "tmp", "file_nofollow_calls": "tmp",
                     "file_tmp_folder": "below-tmp", "file_tmp_folder_calls": "below-tmp"}


class Row:
    """One line of the table: a case, its floor and its goal."""

    def __init__(self, case, title, floor, goal=None, library=True, allocations=0):
        self.case = case
        self.title = title
        self.floor = floor
        self.goal = goal  # (text, holds(count, floor count)) or None
        self.library = library  # a case of libqzdynlog (budgeted)
        self.allocations = allocations  # heap allocations a message may make


def at_most(limit):
    return (f"≤ {limit:,}", lambda count, floor: count <= limit)


def floor_times_at_most(factor):
    return (f"≤ {factor}× floor", lambda count, floor: count <= factor * floor)


def over_floor_at_most(limit):
    return (f"≤ floor + {limit}", lambda count, floor: count - floor <= limit)


ROWS = [
    Row("filtered", "filtered `log_printf` (below threshold)", "empty_call",
        over_floor_at_most(12)),
    Row("filtered_shorthand", "filtered `DYNLOG_INFO` shorthand", MARKS_CASE),
    Row("suppressed_shorthand", "suppressed `DYNLOG_INFO_RATELIMITED` call", MARKS_CASE),
    Row("once_shorthand_again", "`DYNLOG_INFO_ONCE` after its first call", MARKS_CASE),
    # The floor: this message's line from a minimal formatter written by hand
    # (floor_cases.c), the format read as the library reads it.
    Row("console", "console line", "console_formatted_minimal", floor_times_at_most(1.25)),
    Row("console_printf", "console line through `vsnprintf` (`%5d`)", "console_write"),
    Row("file", "file line", "file_calls", at_most(750)),
    Row("file_tmp", "file line directly in /tmp (the default name)", "file_nofollow_calls"),
    Row("file_tmp_folder", "file line in a folder below /tmp", "file_tmp_folder_calls"),
    Row("console_and_file", "console and file line", "console_and_file_calls"),
    Row("file_4k", "file line, 4 KiB message", "file_4k_calls"),
    # A line past the line buffer takes one heap buffer, its own size.
    Row("file_64k", "file line, 64 KiB message", "file_64k_by_hand",
        floor_times_at_most(1.5), allocations=1),
    Row("file_64k_printf", "file line, 64 KiB message through `vsnprintf` (`%5d`)",
        "file_64k_snprintf_by_hand", floor_times_at_most(1.5), allocations=1),
    Row("file_1mb", "file line, 1 MB message", "file_1mb_by_hand", floor_times_at_most(1.5),
        allocations=1),
    Row("rotation", "file line that rotates the file", "rotation_calls"),
    Row("file_8_threads", "file line, 8 threads in turn (lock uncontended)",
        "file_8_threads_calls"),
    Row("naive_stdio", "naive stdio (fopen a+, 2 fprintf, fflush, fclose, stat)", "file_calls",
        library=False),
    Row("spdlog_file", "spdlog 1.10 file sink, flush every line (file kept open)",
        "open_file_write", library=False),
]

FLOOR_TITLES = {
    MARKS_CASE: "nothing",
    "empty_call": "empty variadic call into a .so",
    "console_write": "one write() of the same bytes",
    "console_formatted_minimal": "a minimal formatter of the same line by hand, one write()",
    "file_calls": "open + write + fstat + close",
    "file_nofollow_calls": "open O_NOFOLLOW + fstat + write + close",
    "file_tmp_folder_calls": "the folder's open O_PATH + fstat, then the file's openat + fstat + "
                             "write + close, close",
    "console_and_file_calls": "write() + the four file calls",
    "file_4k_calls": "the four file calls, 4 KiB",
    "file_64k_by_hand": "the line built once by hand, then the four file calls",
    "file_1mb_by_hand": "the line built once by hand, then the four file calls",
    "file_64k_snprintf_by_hand": "the line built once with `snprintf`, then the four file calls",
    "rotation_calls": "the rotation's calls by hand",
    "file_8_threads_calls": "the four file calls, 8 threads in turn",
    "open_file_write": "one write() to an open file",
}
