// SPDX-License-Identifier: MIT
#include "log_report.h"

#include <ostream>

#include "apply_prediction.h"
#include "module_fields.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

const char *on_off(bool on) { return on ? "on" : "off"; }

void print_stored_fields(const StoreView &store, const std::string &module, std::ostream &out) {
  for (const logschema::Field *field : kModuleFields) {
    const std::string name = module + field->suffix;
    const qzadmin::Field *stored = nullptr;
    for (const qzadmin::Field &f : store.log_table) {
      if (f.index == logschema::kRow && f.field == name) stored = &f;
    }
    if (stored == nullptr) {
      out << field_address(logschema::kTable, logschema::kRow, name) << " missing\n";
    } else {
      out << field_line(*stored) << '\n';
    }
  }
}

std::string threshold_line(const Prediction &p) {
  if (p.keyword == nullptr) {
    if (p.level_text.empty()) return "threshold unchanged (no level text)";
    return "threshold unchanged (" + printable(p.level_text) + " is no keyword)";
  }
  const std::string keyword = p.keyword->keyword;
  const std::string level = "threshold " + std::to_string(p.keyword->level);
  if (p.level_text == keyword) return level + " (" + keyword + ")";
  return level + " (" + printable(p.level_text) + " begins with " + keyword + ")";
}

std::string file_name_line(const Prediction &p) {
  if (!p.file) return "file name none";
  return "file name " + printable(p.file_name) + (p.default_name ? " (default)" : "");
}

}  // namespace

std::string StoreView::open(const std::string &path) {
  std::string error = qzadmin::list_fields(path, logschema::kTable, &log_table);
  if (!error.empty()) return error;
  handle = qz_init_ex(path.c_str());
  if (handle == nullptr) return "the client library cannot open store " + path;
  return "";
}

StoreView::~StoreView() {
  if (handle != nullptr) qz_destroy(handle);
}

bool print_log_report(const StoreView &store, const std::string &module, const std::string &exec,
                      std::ostream &out) {
  print_stored_fields(store, module, out);
  const Prediction p = predict_apply(store.handle, module, exec);
  out << "set_log_level(true, \"" << printable(module) << "\", \"" << printable(exec) << "\") ";
  if (p.applies) {
    out << "applies module " << module_entry(module) << ":\n"
        << "  " << threshold_line(p) << '\n'
        << "  console " << on_off(p.console) << '\n'
        << "  file " << on_off(p.file) << '\n'
        << "  " << file_name_line(p) << '\n';
  } else {
    out << "changes nothing: " << printable(module) << logschema::kApplyField.suffix
        << " reads as false\n";
  }
  for (const FailedRead &f : p.failed) {
    out << "  fails: " << printable(f.field) << ": " << qz_error_string(f.error) << "; "
        << failed_read_effect(*f.kind) << '\n';
  }
  return p.failed.empty();
}

}  // namespace qzcfg
