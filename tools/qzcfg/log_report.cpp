// SPDX-License-Identifier: MIT
#include "log_report.h"

#include <ostream>

#include "json_text.h"
#include "log_apply.h"
#include "module_fields.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

const char *on_off(bool on) { return on ? "on" : "off"; }

std::string threshold_line(const Prediction &p) {
  if (p.keyword == nullptr) {
    if (p.level_text.empty()) return "threshold unchanged (no level text)";
    return "threshold unchanged (" + quoted(p.level_text) + " is no keyword)";
  }
  const std::string keyword = p.keyword->keyword;
  const std::string level = "threshold " + std::to_string(p.keyword->level);
  if (p.level_text == keyword) return level + " (" + keyword + ")";
  return level + " (" + quoted(p.level_text) + " begins with " + keyword + ")";
}

// What the apply goes on with after the read failed: nothing at all when the
// store was busy, else the field's cleared value.
const char *read_effect(const FailedRead &f) {
  if (logschema::store_busy(f.error)) return "store locked: nothing applied";
  return failed_read_effect(*f.kind);
}

std::string file_name_line(const Prediction &p) {
  if (!p.file) return "file name none";
  return "file name " + quoted(p.file_name) + (p.default_name ? " (default)" : "");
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

ModuleReport make_report(const StoreView &store, const std::string &module,
                         const std::string &exec) {
  ModuleReport report{module, exec, {}, predict_apply(store.handle, module, exec)};
  for (const logschema::Field *field : kModuleFields) {
    const std::string name = module + field->suffix;
    const qzadmin::Field *stored = nullptr;
    for (const qzadmin::Field &f : store.log_table) {
      if (f.index == logschema::kRow && f.field == name) stored = &f;
    }
    report.fields.emplace_back(name, stored);
  }
  return report;
}

std::vector<std::string> failure_lines(const ModuleReport &report) {
  std::vector<std::string> lines;
  for (const FailedRead &f : report.prediction.failed) {
    lines.push_back("fails: " + printable(f.field) + ": " + qz_error_string(f.error) + "; " +
                    read_effect(f));
  }
  return lines;
}

void print_report(const ModuleReport &report, std::ostream &out) {
  for (const auto &[name, stored] : report.fields) {
    if (stored == nullptr) {
      out << field_address(logschema::kTable, logschema::kRow, name) << " missing\n";
    } else {
      out << field_line(*stored) << '\n';
    }
  }
  const Prediction &p = report.prediction;
  out << "set_log_level(true, " << quoted(report.module) << ", " << quoted(report.exec) << ") ";
  if (p.applies) {
    out << "applies module " << module_entry(report.module) << ":\n"
        << "  " << threshold_line(p) << '\n'
        << "  console " << on_off(p.console) << '\n'
        << "  file " << on_off(p.file) << '\n'
        << "  " << file_name_line(p) << '\n';
  } else if (p.busy) {
    out << "changes nothing: the store stayed locked while the fields were read\n";
  } else if (p.changing) {
    out << "changes nothing: the fields changed while they were read\n";
  } else {
    out << "changes nothing: " << printable(report.module) << logschema::kApplyField.suffix
        << " reads as false\n";
  }
  for (const std::string &line : failure_lines(report)) out << "  " << line << '\n';
}

std::string report_json(const ModuleReport &report) {
  std::vector<std::string> fields;
  for (const auto &[name, stored] : report.fields) {
    fields.push_back(stored != nullptr ? json_field(*stored)
                                       : "{\"table\":" + json_string(logschema::kTable) +
                                             ",\"index\":" + std::to_string(logschema::kRow) +
                                             ",\"field\":" + json_string(name) +
                                             ",\"type\":null,\"value\":null}");
  }
  std::vector<std::string> fails;
  for (const FailedRead &f : report.prediction.failed) {
    fails.push_back("{\"field\":" + json_string(f.field) +
                    ",\"error\":" + json_string(qz_error_string(f.error)) +
                    ",\"effect\":" + json_string(read_effect(f)) + "}");
  }
  const Prediction &p = report.prediction;
  std::string out = "{\"module\":" + json_string(report.module) +
                    ",\"exec\":" + json_string(report.exec) + ",\"fields\":" + json_array(fields) +
                    ",\"applies\":" + json_bool(p.applies);
  if (p.applies) {
    out += std::string(",\"module_entry\":") + json_string(module_entry(report.module)) +
           ",\"level_text\":" + json_string(p.level_text) +
           ",\"threshold\":" + (p.keyword != nullptr ? std::to_string(p.keyword->level) : "null") +
           ",\"keyword\":" + (p.keyword != nullptr ? json_string(p.keyword->keyword) : "null") +
           ",\"console\":" + json_bool(p.console) + ",\"file\":" + json_bool(p.file) +
           ",\"file_name\":" + (p.file ? json_string(p.file_name) : "null") +
           ",\"default_name\":" + json_bool(p.default_name);
  }
  return out + ",\"fails\":" + json_array(fails) + "}";
}

}  // namespace qzcfg
