// SPDX-License-Identifier: MIT
#include "commands.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "json_text.h"
#include "log_commands.h"
#include "log_store_fields.h"
#include "schema_rules.h"
#include "store_admin.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

// TABLE INDEX FIELD as given on the command line.
struct Address {
  std::string table;
  int index = 0;
  std::string field;
  std::string text() const { return field_address(table, index, field); }
};

std::string parse_address(const Args &args, Address *out) {
  std::string error = check_name("table", args[0]);
  if (error.empty()) error = parse_index(args[1], &out->index);
  if (error.empty()) error = check_name("field", args[2]);
  out->table = args[0];
  out->field = args[2];
  return error;
}

// The group id --group names (a group's name, or a number), or kOwnGroup
// without it; "" or a usage error.
std::string parse_group(const std::string &text, long long *gid) {
  *gid = qzadmin::kOwnGroup;
  if (text.empty()) return "";
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // (gid_t) -1 is no group: chown's "leave it".
    if (errno == 0 && value < static_cast<gid_t>(-1)) {
      *gid = static_cast<long long>(value);
      return "";
    }
    return "bad group '" + text + "': a number is a group id, below " +
           std::to_string(static_cast<gid_t>(-1));
  }
  const group *g = ::getgrnam(text.c_str());
  if (g == nullptr) {
    return "no group '" + printable(text) + "' on this machine (groupadd --system " +
           printable(text) + " makes one; without --group the store gets your own group)";
  }
  *gid = g->gr_gid;
  return "";
}

Outcome do_create(const Invocation &what, std::ostream &) {
  long long gid;
  const std::string bad = parse_group(what.group, &gid);
  if (!bad.empty()) return usage_error(bad);
  return store_result(qzadmin::create_store(what.store, gid));
}

// An existing store is taken only when it is this user's own (claim_store):
// one that another user made first, or may write, would choose which files
// the daemons that read it write.
Outcome do_init(const Invocation &what, std::ostream &) {
  long long gid;
  std::string error = parse_group(what.group, &gid);
  if (!error.empty()) return usage_error(error);
  struct stat st;
  if (::lstat(what.store.c_str(), &st) != 0) {
    error = qzadmin::create_store_folder(what.store);
    if (error.empty()) error = qzadmin::create_store(what.store, gid);
  } else {
    error = qzadmin::claim_store(what.store, gid);
  }
  if (!error.empty()) return store_result(error);
  return store_result(logschema::seed_log_defaults(what.store));
}

Outcome do_get(const Invocation &what, std::ostream &out) {
  Address at;
  const std::string error = parse_address(what.args, &at);
  if (!error.empty()) return usage_error(error);
  qzadmin::Field field;
  const std::string failed = qzadmin::get_field(what.store, at.table, at.index, at.field, &field);
  if (!failed.empty()) return store_result(failed);
  if (what.json) {
    out << json_field(field) << '\n';
  } else {
    out << printable(field.value) << '\n';
  }
  return ok();
}

// With force, a level field takes any enum value.
std::string check_value(const Address &at, qzadmin::FieldType type, const std::string &value,
                        bool force) {
  switch (type) {
    case qzadmin::FieldType::Bool: {
      bool flag;
      if (qzadmin::parse_bool(value, &flag)) return "";
      return "bad bool value '" + printable(value) + "' for " + at.text() +
             ": use true, false, 1, 0, on or off";
    }
    case qzadmin::FieldType::Enum:
      return check_enum_value(at.text(), value, is_level_field(at.field) && !force);
    case qzadmin::FieldType::Ascii:
      return check_ascii_value(at.text(), value);
  }
  return "";
}

Outcome do_set(const Invocation &what, std::ostream &) {
  const Args &args = what.args;
  Address at;
  std::string error = parse_address(args, &at);
  if (!error.empty()) return usage_error(error);
  qzadmin::FieldType type;
  if (!qzadmin::parse_type(args[3], &type)) {
    return usage_error("bad type '" + printable(args[3]) + "': use bool, enum or ascii");
  }
  // Switches and level keywords in any case, written as the schema spells them.
  std::string value = args[4];
  if (type == qzadmin::FieldType::Bool) value = lower_case(value);
  if (type == qzadmin::FieldType::Enum && is_level_field(at.field) && !what.force)
    value = level_keyword_spelling(value);
  error = check_value(at, type, value, what.force);
  if (error.empty() && !what.force)
    error = check_log_set(at.table, at.index, at.field, type, value);
  if (!error.empty()) return usage_error(error);
  return store_result(qzadmin::set_field(what.store, at.table, at.index, at.field, type, value));
}

Outcome do_unset(const Invocation &what, std::ostream &) {
  Address at;
  std::string error = parse_address(what.args, &at);
  if (error.empty() && !what.force) error = check_log_unset(at.table, at.index, at.field);
  if (!error.empty()) return usage_error(error);
  return store_result(qzadmin::unset_field(what.store, at.table, at.index, at.field));
}

Outcome do_list(const Invocation &what, std::ostream &out) {
  const std::string table = what.args.empty() ? "" : what.args[0];
  if (!what.args.empty()) {
    const std::string error = check_name("table", table);
    if (!error.empty()) return usage_error(error);
  }
  std::vector<qzadmin::Field> fields;
  const std::string failed = qzadmin::list_fields(what.store, table, &fields);
  if (!failed.empty()) return store_result(failed);
  if (what.json) {
    std::vector<std::string> items;
    items.reserve(fields.size());
    for (const qzadmin::Field &f : fields) items.push_back(json_field(f));
    out << json_array(items) << '\n';
    return ok();
  }
  for (const qzadmin::Field &f : fields) out << field_line(f) << '\n';
  return ok();
}

struct Command {
  const char *name;
  std::vector<const char *> required;
  std::vector<const char *> optional;
  bool more = false;  // takes any number of further arguments
  Outcome (*run)(const Invocation &what, std::ostream &out);
  bool makes_store = false;  // takes --group
};

const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"create", {}, {}, false, do_create, true},
      {"init", {}, {}, false, do_init, true},
      {"get", {"TABLE", "INDEX", "FIELD"}, {}, false, do_get},
      {"set", {"TABLE", "INDEX", "FIELD", "TYPE", "VALUE"}, {}, false, do_set},
      {"unset", {"TABLE", "INDEX", "FIELD"}, {}, false, do_unset},
      {"list", {}, {"TABLE"}, false, do_list},
      {"log", {"MODULE"}, {}, true, do_log},
      {"check", {}, {}, false, do_check},
  };
  return table;
}

std::string synopsis(const Command &c) {
  std::string text = c.name;
  for (const char *a : c.required) text += std::string(" ") + a;
  for (const char *a : c.optional) text += std::string(" [") + a + "]";
  if (c.more) text += " ...";
  return text;
}

// "" when args fit the command, else the usage error.
std::string check_arity(const Command &c, const Args &args) {
  if (args.size() < c.required.size()) {
    return std::string(c.name) + ": missing argument " + c.required[args.size()] +
           " (usage: qzcfg " + synopsis(c) + ")";
  }
  if (!c.more && args.size() > c.required.size() + c.optional.size()) {
    return std::string(c.name) + ": too many arguments (usage: qzcfg " + synopsis(c) + ")";
  }
  return "";
}

}  // namespace

int run_command(const Invocation &what, std::ostream &out, std::ostream &err) {
  for (const Command &c : commands()) {
    if (what.command != c.name) continue;
    const std::string arity = check_arity(c, what.args);
    if (!arity.empty()) {
      err << "qzcfg: " << arity << '\n';
      return kExitUsage;
    }
    if (!what.group.empty() && !c.makes_store) {
      err << "qzcfg: " << c.name << ": --group belongs to create and init (see qzcfg --help)\n";
      return kExitUsage;
    }
    const Outcome outcome = c.run(what, out);
    if (!outcome.message.empty()) {
      err << "qzcfg: " << outcome.message;
      if (outcome.status == kExitUsage) err << " (see qzcfg --help)";
      err << '\n';
    }
    return outcome.status;
  }
  err << "qzcfg: unknown command '" << printable(what.command) << "' (see qzcfg --help)\n";
  return kExitUsage;
}

}  // namespace qzcfg
