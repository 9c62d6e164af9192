// SPDX-License-Identifier: MIT
#include "log_commands.h"

#include <algorithm>
#include <ostream>

#include "json_text.h"
#include "log_report.h"
#include "log_settings.h"
#include "module_fields.h"
#include "store_places.h"
#include "system_places.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

// The executable name the default file name is built from, unless --exec.
constexpr char kDefaultExec[] = "<exec>";

std::string exec_of(const Invocation &what) { return what.exec.empty() ? kDefaultExec : what.exec; }

// Where module's name stands in the search order, for sorting.
std::size_t search_position(const std::string &module) {
  const char *entry = module_entry(module);
  const auto names = module_names();
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), entry) - names.begin());
}

// The store's modules (each name a field begins with, in search order) and
// the fields that belong to none.
void sort_fields(const StoreView &store, std::vector<std::string> *modules,
                 std::vector<qzadmin::Field> *strays) {
  for (const qzadmin::Field &f : store.log_table) {
    ModuleField known;
    if (!module_field_of(f.table, f.index, f.field, &known)) {
      strays->push_back(f);
    } else if (std::find(modules->begin(), modules->end(), known.module) == modules->end()) {
      modules->push_back(known.module);
    }
  }
  std::stable_sort(modules->begin(), modules->end(),
                   [](const std::string &a, const std::string &b) {
                     return search_position(a) < search_position(b);
                   });
}

std::string count(std::size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// check's first line: "check: no problems in 7 modules (35 fields)".
std::string verdict(std::size_t problems, std::size_t modules, std::size_t fields) {
  return "check: " +
         (problems == 0 ? std::string("no problems") : count(problems, "problem", "problems")) +
         " in " + count(modules, "module", "modules") + " (" + count(fields, "field", "fields") +
         ")";
}

// A module's stored file name that is a device or lies in a system folder.
struct SystemName {
  const qzadmin::Field *field;
  std::string what;  // as system_place says it
  std::string line() const {
    return "system file name: " + field_line(*field) + " " + what + ": " + kSystemPlaceEffect;
  }
  std::string json() const {
    return "{\"field\":" + json_field(*field) + ",\"problem\":" + json_string(what) + "}";
  }
};

// The report's stored file name, when it is a system place.
void add_system_name(const ModuleReport &report, std::vector<SystemName> *out) {
  for (std::size_t i = 0; i < report.fields.size(); ++i) {
    const qzadmin::Field *stored = report.fields[i].second;
    if (kModuleFields[i] != &logschema::kFileNameField || stored == nullptr ||
        stored->type != qzadmin::FieldType::Ascii || stored->value.empty()) {
      continue;
    }
    const std::string what = system_place(stored->value);
    if (!what.empty()) out->push_back({stored, what});
  }
}

// The known modules that no module name in the store selects: a process
// of one reads none of its fields and logs QZ_NOSUCH_ITEM for each read.
std::vector<std::string> missing_modules(const std::vector<std::string> &modules) {
  std::vector<std::string> missing;
  for (const std::string &entry : module_names()) {
    bool found = false;
    for (const std::string &m : modules) found = found || entry == module_entry(m);
    if (!found) missing.push_back(entry);
  }
  return missing;
}

// "missing module: Kel has no field in tavLogCfg[0]: ...; qzcfg log Kel
// level LOG_INFO ... sets them": init's defaults, for this module alone (init
// would write them over every module's).
std::string missing_line(const std::string &module) {
  return "missing module: " + module + " has no field in " + logschema::kTable + "[" +
         std::to_string(logschema::kRow) + "]: every read of its apply fails (" +
         qz_error_string(QZ_NOSUCH_ITEM) + "); qzcfg log " + module + " level " +
         logschema::keyword_of_level(DYNLOG_LEVEL_INFO) +
         " console on file off apply on name default sets them";
}

}  // namespace

Outcome do_log(const Invocation &what, std::ostream &out) {
  const std::string &module = what.args[0];
  if (module_entry(module) == nullptr) return usage_error(unknown_module(module));
  const Args words(what.args.begin() + 1, what.args.end());
  if (words.empty()) {
    StoreView store;
    const std::string failed = store.open(what.store);
    if (!failed.empty()) return store_result(failed);
    const ModuleReport report = make_report(store, module, exec_of(what));
    if (what.json) {
      out << report_json(report) << '\n';
    } else {
      print_report(report, out);
    }
    return {report.clean() ? kExitOk : kExitReadFails, ""};
  }
  if (!what.exec.empty()) return usage_error("log: --exec belongs to the report, not to settings");
  std::vector<qzadmin::Field> fields;
  const std::string error = parse_log_settings(module, words, what.force, &fields);
  if (!error.empty()) return usage_error("log: " + error);
  return store_result(qzadmin::set_fields(what.store, fields));
}

Outcome do_check(const Invocation &what, std::ostream &out) {
  StoreView store;
  const std::string failed = store.open(what.store);
  if (!failed.empty()) return store_result(failed);
  std::vector<std::string> modules;
  std::vector<qzadmin::Field> strays;
  sort_fields(store, &modules, &strays);
  const std::vector<PlaceProblem> places = store_place_problems(what.store);
  std::vector<ModuleReport> reports;
  std::vector<SystemName> names;
  std::vector<std::string> problems;
  problems.reserve(places.size());
  for (const PlaceProblem &p : places) problems.push_back(place_line(p));
  for (const std::string &module : modules) {
    reports.push_back(make_report(store, module, exec_of(what)));
    for (const std::string &line : failure_lines(reports.back())) problems.push_back(line);
  }
  for (const ModuleReport &r : reports) add_system_name(r, &names);
  const std::vector<std::string> missing = missing_modules(modules);
  // After the reports: in -v they are printed after them, with the strays.
  std::vector<std::string> after_reports;
  after_reports.reserve(missing.size() + names.size() + strays.size());
  for (const std::string &module : missing) after_reports.push_back(missing_line(module));
  for (const SystemName &n : names) after_reports.push_back(n.line());
  for (const qzadmin::Field &f : strays)
    after_reports.push_back("belongs to no module: " + field_line(f));
  problems.insert(problems.end(), after_reports.begin(), after_reports.end());
  Outcome outcome = {problems.empty() ? kExitOk : kExitReadFails, ""};

  if (what.json) {
    std::vector<std::string> module_reports, stray_fields, place_items, name_items, missing_items;
    for (const std::string &module : missing) missing_items.push_back(json_string(module));
    for (const PlaceProblem &p : places) place_items.push_back(place_json(p));
    for (const ModuleReport &r : reports) module_reports.push_back(report_json(r));
    for (const SystemName &n : names) name_items.push_back(n.json());
    for (const qzadmin::Field &f : strays) stray_fields.push_back(json_field(f));
    out << "{\"problems\":" << problems.size() << ",\"places\":" << json_array(place_items)
        << ",\"modules\":" << json_array(module_reports)
        << ",\"missing_modules\":" << json_array(missing_items)
        << ",\"system_file_names\":" << json_array(name_items)
        << ",\"strays\":" << json_array(stray_fields) << "}\n";
    return outcome;
  }
  out << verdict(problems.size(), modules.size(), store.log_table.size()) << '\n';
  if (!what.verbose) {
    for (const std::string &line : problems) out << line << '\n';
    return outcome;
  }
  for (const PlaceProblem &p : places) out << place_line(p) << '\n';
  for (const ModuleReport &r : reports) {
    out << '\n';
    print_report(r, out);
  }
  if (!after_reports.empty()) out << '\n';
  for (const std::string &line : after_reports) out << line << '\n';
  return outcome;
}

}  // namespace qzcfg
