// SPDX-License-Identifier: MIT
#include "log_commands.h"

#include <algorithm>
#include <ostream>

#include "log_report.h"
#include "log_settings.h"
#include "module_fields.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

// The executable name the default file name is built from, unless --exec.
constexpr char kDefaultExec[] = "<exec>";
constexpr char kExecOption[] = "--exec";

// Takes "--exec NAME" from the start of words; "" or a usage error.
std::string parse_exec(const Args &words, std::string *exec) {
  *exec = kDefaultExec;
  if (words.empty()) return "";
  if (words[0] != kExecOption) return "unexpected argument '" + printable(words[0]) + "'";
  if (words.size() < 2) return std::string("option ") + kExecOption + " needs a NAME";
  if (words.size() > 2) return "too many arguments after " + std::string(kExecOption) + " NAME";
  *exec = words[1];
  return "";
}

// The reports of modules, then the fields that belong to none.
Outcome report(const StoreView &store, const std::vector<std::string> &modules,
               const std::vector<qzadmin::Field> &strays, const std::string &exec,
               std::ostream &out) {
  bool clean = strays.empty();
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (i > 0) out << '\n';
    if (!print_log_report(store, modules[i], exec, out)) clean = false;
  }
  if (!modules.empty() && !strays.empty()) out << '\n';
  for (const qzadmin::Field &f : strays) out << "belongs to no module: " << field_line(f) << '\n';
  return {clean ? kExitOk : kExitReadFails, ""};
}

// Where module's name stands in the search order, for sorting.
std::size_t search_position(const std::string &module) {
  const char *entry = module_entry(module);
  const auto names = module_names();
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), entry) - names.begin());
}

}  // namespace

Outcome do_log(const Invocation &what, std::ostream &out) {
  const std::string &module = what.args[0];
  if (module_entry(module) == nullptr) return usage_error(unknown_module(module));
  const Args words(what.args.begin() + 1, what.args.end());
  if (words.empty() || words[0] == kExecOption) {
    std::string exec;
    const std::string error = parse_exec(words, &exec);
    if (!error.empty()) return usage_error("log: " + error);
    StoreView store;
    const std::string failed = store.open(what.store);
    if (!failed.empty()) return store_result(failed);
    return report(store, {module}, {}, exec, out);
  }
  std::vector<qzadmin::Field> fields;
  const std::string error = parse_log_settings(module, words, &fields);
  if (!error.empty()) return usage_error("log: " + error);
  return store_result(qzadmin::set_fields(what.store, fields));
}

Outcome do_check(const Invocation &what, std::ostream &out) {
  std::string exec;
  const std::string error = parse_exec(what.args, &exec);
  if (!error.empty()) return usage_error("check: " + error);
  StoreView store;
  const std::string failed = store.open(what.store);
  if (!failed.empty()) return store_result(failed);
  std::vector<std::string> modules;
  std::vector<qzadmin::Field> strays;
  for (const qzadmin::Field &f : store.log_table) {
    ModuleField known;
    if (!module_field_of(f.table, f.index, f.field, &known)) {
      strays.push_back(f);
    } else if (std::find(modules.begin(), modules.end(), known.module) == modules.end()) {
      modules.push_back(known.module);
    }
  }
  std::stable_sort(modules.begin(), modules.end(), [](const std::string &a, const std::string &b) {
    return search_position(a) < search_position(b);
  });
  return report(store, modules, strays, exec, out);
}

}  // namespace qzcfg
