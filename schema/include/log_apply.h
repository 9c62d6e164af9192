// SPDX-License-Identifier: MIT
// The apply of a module's logging configuration as a reading of the store:
// which fields are read, in which order, through which store calls and into
// which buffers, and what their values make of the four settings. The
// library applies what this reads; qzcfg reports it. Both take it from here,
// so the report cannot drift from the apply.
//
// A reading publishes a configuration that was whole in the store: the store
// gives one field a call, and a writer's transaction may land between two of
// them, so the fields are read again and the reading stands only when two
// readings in a row agree. A field that cannot be read counts with its
// cleared value (a false switch, an empty text), is reported once, and is
// not read again: the later readings take the same cleared value. A store
// that stays locked past its wait (store_busy) is no configuration: the read
// is reported, nothing more is read, and the reading applies nothing.
//
// Allocation-free and exception-free: the library uses it as it is.
#ifndef DYNLOG_LOG_APPLY_H
#define DYNLOG_LOG_APPLY_H

#include <cstdio>
#include <cstring>

#include "log_schema.h"
#include "qzapi.h"

namespace logschema {

// The keyword a level text begins with, or null. No keyword begins another.
inline const LevelKeyword *keyword_of(const char *text) {
  for (const LevelKeyword &k : kLevelKeywords) {
    if (begins_with(text, k.keyword)) return &k;
  }
  return nullptr;
}

// A field's name: the module name as given, then the suffix, cut to fit.
inline constexpr std::size_t kFieldNameBytes = 64;

// The store refused the read because another connection kept it locked (or
// busy) past the store's wait: QZ_TIMEOUT, the one code that means exactly
// that. It says nothing of the field, so it clears nothing.
inline bool store_busy(qz_error err) { return err == QZ_TIMEOUT; }

// The default file name for exec (null counts as empty), cut to fit.
inline void default_file_name(const char *exec, char (&out)[kFileNameField.value_bytes]) {
  std::snprintf(out, sizeof out, kDefaultFileNameTemplate, exec != nullptr ? exec : "");
}

// What one reading of a module's fields gives.
struct ModuleReading {
  // false: the apply flag was asked for and is false; nothing changes.
  bool applies;
  char level_text[kLevelField.value_bytes];
  // The keyword level_text begins with; null keeps the threshold.
  const LevelKeyword *keyword;
  bool to_console;
  bool to_file;
  // The store's file name; empty when not read (file off, silent) or empty
  // in the store. An empty name with the file on takes the default name.
  char file_name[kFileNameField.value_bytes];
  // A read failed, in this reading or an earlier one: the reading holds that
  // field's cleared value.
  bool failed;
  // A read was refused as busy (store_busy): the reading stopped there and
  // holds no configuration.
  bool busy;

  bool silent() const { return keyword != nullptr && keyword->level == DYNLOG_LEVEL_SILENT; }
  bool takes_default_name() const { return to_file && file_name[0] == '\0'; }
};

// Two readings give the same settings (texts compared up to their ends).
inline bool same_reading(const ModuleReading &a, const ModuleReading &b) {
  return a.applies == b.applies && a.failed == b.failed && a.keyword == b.keyword &&
         a.to_console == b.to_console && a.to_file == b.to_file &&
         std::strcmp(a.level_text, b.level_text) == 0 && std::strcmp(a.file_name, b.file_name) == 0;
}

// How often the fields are read, at most, before an apply gives up on a
// store that changes under every reading.
inline constexpr int kMaxReadings = 8;

enum class ReadingOutcome {
  Agreed,       // two readings in a row agreed: the store held this, whole
  NeverAgreed,  // the store changed under every reading: apply nothing
  Busy,         // a read was refused as busy: apply nothing
};

// Reads a module's fields through an open store connection. Report is
// called as report(field, name, err) for each read that fails, as it fails.
template <class Report>
class ModuleReader {
 public:
  ModuleReader(void *handle, const char *module, Report &report)
      : handle_(handle), module_(module != nullptr ? module : ""), report_(report) {}

  // Reads until two readings in a row agree, at most kMaxReadings times, or
  // until a read is refused as busy; *out is the last reading.
  ReadingOutcome read_whole(bool checkForConfiguration, ModuleReading *out) {
    ModuleReading earlier;
    read_once(checkForConfiguration, &earlier);
    if (earlier.busy) {
      *out = earlier;
      return ReadingOutcome::Busy;
    }
    for (int n = 1; n < kMaxReadings; ++n) {
      read_once(checkForConfiguration, out);
      if (out->busy) return ReadingOutcome::Busy;
      if (same_reading(earlier, *out)) return ReadingOutcome::Agreed;
      earlier = *out;
    }
    return ReadingOutcome::NeverAgreed;
  }

  // One reading, in the apply's order: the apply flag (when asked for), the
  // level, and unless it is silent the console and file switches, and the
  // file name when the file is on. It stops at a read refused as busy.
  void read_once(bool checkForConfiguration, ModuleReading *r) {
    *r = ModuleReading{};
    r->applies = !checkForConfiguration || read_bool(kApplyField, r);
    if (!r->applies || r->busy) return;
    read_text(kLevelField, r->level_text, r);
    if (r->busy) return;
    r->keyword = keyword_of(r->level_text);
    if (r->silent()) return;
    r->to_console = read_bool(kConsoleField, r);
    if (r->busy) return;
    r->to_file = read_bool(kFileField, r);
    if (r->busy) return;
    if (r->to_file) read_text(kFileNameField, r->file_name, r);
  }

 private:
  static unsigned bit_of(const Field &field) {
    unsigned bit = 1;
    for (const Field *f : kModuleFields) {
      if (f == &field) return bit;
      bit <<= 1;
    }
    return 0;
  }

  // false, with the reading marked, when field's read failed in an earlier
  // reading: it is not read again.
  bool to_read(const Field &field, ModuleReading *r) {
    if ((failed_fields_ & bit_of(field)) == 0) return true;
    r->failed = true;
    return false;
  }

  const char *name(const Field &field) {
    std::snprintf(field_name_, sizeof field_name_, "%s%s", module_, field.suffix);
    return field_name_;
  }

  void check(const Field &field, qz_error err, ModuleReading *r) {
    if (err == QZ_OK) return;
    if (store_busy(err)) {
      r->busy = true;
    } else {
      r->failed = true;
      failed_fields_ |= bit_of(field);
    }
    report_(field, field_name_, err);
  }

  // A boolean: the byte the store wrote is true when non-zero, whatever its
  // value; false when the read fails.
  bool read_bool(const Field &field, ModuleReading *r) {
    bool value = false;
    if (!to_read(field, r)) return false;
    check(field, qz_get_bool(handle_, kTable, kRow, name(field), &value), r);
    unsigned char raw = 0;
    std::memcpy(&raw, &value, 1);
    return raw != 0;
  }

  // A text, terminated within its buffer whatever the store wrote.
  template <std::size_t N>
  void read_text(const Field &field, char (&out)[N], ModuleReading *r) {
    if (!to_read(field, r)) return;
    const qz_error err =
        field.type == ValueType::Enum
            ? qz_get_enum(handle_, kTable, kRow, name(field), out, static_cast<int>(N))
            : qz_get_ascii(handle_, kTable, kRow, name(field), out, static_cast<int>(N));
    out[N - 1] = '\0';
    check(field, err, r);
  }

  void *handle_;
  const char *module_;
  Report &report_;
  char field_name_[kFieldNameBytes] = {};
  unsigned failed_fields_ = 0;  // bits in the order of kModuleFields
};

}  // namespace logschema

#endif
