// SPDX-License-Identifier: MIT
// Every fixed text the library writes: its diagnostics, the rotation texts,
// the open-failure text and the fixed names it fills in.
//
// These texts are part of the library's interface, byte for byte. Their odd
// spellings, spacing and missing blanks are on purpose ("doesnot",
// "initialised.Operation", "File remove successfully", the blank before the
// newline of kOpenFailed): do not correct them. The tests hold their own
// copies, so a change here fails a test.
#ifndef DYNLOG_INTERFACE_TEXTS_H
#define DYNLOG_INTERFACE_TEXTS_H

namespace dynlog {
namespace texts {

// Diagnostics, logged through log_printf at the level their callers give.
inline constexpr char kCannotInitialise[] = "(DYNLOG) - Cannot initialize QZ Library.\n";
inline constexpr char kNotInitialised[] =
    "(DYNLOG) - Dynamic LOG Library not initialised.Operation not permitted\n";
inline constexpr char kModuleMismatch[] =
    "(DYNLOG) - Module name doesnot match with Dynamic library\n";
inline constexpr char kModuleMatch[] = "(DYNLOG) - Module name matches with Dynamic library\n";
inline constexpr char kDefaultFileNameFormat[] = "(DYNLOG) - Default file name is: %s\n";
inline constexpr char kApplySummaryFormat[] =
    "(DYNLOG) - Loglevel:%s, Logtofile:%d, Logtoconsole:%d\n";
// The module's fields changed under every reading of them: nothing applied.
inline constexpr char kStoreKeptChanging[] =
    "(DYNLOG) - Configuration changed while being read. Settings unchanged\n";
// A store error: the store's own text, or this when it has none.
inline constexpr char kStoreErrorFormat[] = "%s\n";
inline constexpr char kUnknownStoreError[] = "unknown store error";

// Rotation, on standard error whatever the settings say.
inline constexpr char kBackupRemoved[] = "File remove successfully\n";
inline constexpr char kBackupNotRemoved[] = "Error: unable to remove the file\n";
inline constexpr char kRenamed[] = "File renamed successfully.\n";
inline constexpr char kRenameFailed[] =
    "Unable to rename files. Please check files exist and you have permissions to modify files.\n";
// After a failed rename, when the log file was emptied to stay bounded.
inline constexpr char kLogEmptied[] = "Log file emptied: no backup could be made.\n";

// On standard error before the next console line, once the console takes
// bytes again after lines were dropped (a full console, a line logged by a
// thread that held the output lock already).
inline constexpr char kLinesDroppedFormat[] = "(DYNLOG) - %u lines dropped\n";

// On standard output when the log file cannot be opened.
inline constexpr char kOpenFailed[] = "Failed to open the log file \n";

// Fixed names: the log file's backup and the source name written for a null
// one. (The default log file's name is the schema's: log_schema.h.)
inline constexpr char kBackupNameFormat[] = "%s.1";
inline constexpr char kNullSourceName[] = "(null)";

}  // namespace texts
}  // namespace dynlog

#endif
