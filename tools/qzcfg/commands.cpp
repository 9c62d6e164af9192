#include "commands.h"

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "store_admin.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

using Args = std::vector<std::string>;

// The outcome of a command: an exit status and, on failure, the message.
struct Outcome {
  int status;
  std::string message;
};

Outcome ok() { return {kExitOk, ""}; }
Outcome usage_error(const std::string &message) { return {kExitUsage, message}; }
Outcome store_result(const std::string &error) {
  return error.empty() ? ok() : Outcome{kExitStore, error};
}

// TABLE INDEX FIELD as given on the command line.
struct Address {
  std::string table;
  int index = 0;
  std::string field;
  std::string text() const { return table + "[" + std::to_string(index) + "]." + field; }
};

std::string parse_address(const Args &args, Address *out) {
  std::string error = check_name("table", args[0]);
  if (error.empty()) error = parse_index(args[1], &out->index);
  if (error.empty()) error = check_name("field", args[2]);
  out->table = args[0];
  out->field = args[2];
  return error;
}

Outcome do_create(const std::string &store, const Args &, std::ostream &) {
  return store_result(qzadmin::create_store(store));
}

Outcome do_init(const std::string &store, const Args &, std::ostream &) {
  struct stat st;
  if (::stat(store.c_str(), &st) != 0) {
    const std::string error = qzadmin::create_store(store);
    if (!error.empty()) return store_result(error);
  }
  return store_result(qzadmin::seed_log_defaults(store));
}

Outcome do_get(const std::string &store, const Args &args, std::ostream &out) {
  Address at;
  const std::string error = parse_address(args, &at);
  if (!error.empty()) return usage_error(error);
  qzadmin::Field field;
  const std::string failed = qzadmin::get_field(store, at.table, at.index, at.field, &field);
  if (!failed.empty()) return store_result(failed);
  out << printable(field.value) << '\n';
  return ok();
}

std::string check_value(const Address &at, qzadmin::FieldType type, const std::string &value) {
  switch (type) {
    case qzadmin::FieldType::Bool: {
      bool flag;
      if (qzadmin::parse_bool(value, &flag)) return "";
      return "bad bool value '" + printable(value) + "' for " + at.text() +
             ": use true, false, 1, 0, on or off";
    }
    case qzadmin::FieldType::Enum:
      return check_enum_value(at.text(), at.field, value);
    case qzadmin::FieldType::Ascii:
      return check_ascii_value(at.text(), value);
  }
  return "";
}

Outcome do_set(const std::string &store, const Args &args, std::ostream &) {
  Address at;
  std::string error = parse_address(args, &at);
  if (!error.empty()) return usage_error(error);
  qzadmin::FieldType type;
  if (!qzadmin::parse_type(args[3], &type)) {
    return usage_error("bad type '" + printable(args[3]) + "': use bool, enum or ascii");
  }
  error = check_value(at, type, args[4]);
  if (!error.empty()) return usage_error(error);
  return store_result(qzadmin::set_field(store, at.table, at.index, at.field, type, args[4]));
}

Outcome do_unset(const std::string &store, const Args &args, std::ostream &) {
  Address at;
  const std::string error = parse_address(args, &at);
  if (!error.empty()) return usage_error(error);
  return store_result(qzadmin::unset_field(store, at.table, at.index, at.field));
}

Outcome do_list(const std::string &store, const Args &args, std::ostream &out) {
  const std::string table = args.empty() ? "" : args[0];
  if (!args.empty()) {
    const std::string error = check_name("table", table);
    if (!error.empty()) return usage_error(error);
  }
  std::vector<qzadmin::Field> fields;
  const std::string failed = qzadmin::list_fields(store, table, &fields);
  if (!failed.empty()) return store_result(failed);
  for (const qzadmin::Field &f : fields) {
    out << printable(f.table) << '[' << f.index << "]." << printable(f.field) << ' '
        << qzadmin::type_name(f.type) << ' ' << printable(f.value) << '\n';
  }
  return ok();
}

struct Command {
  const char *name;
  std::vector<const char *> required;
  std::vector<const char *> optional;
  Outcome (*run)(const std::string &store, const Args &args, std::ostream &out);
};

const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"create", {}, {}, do_create},
      {"init", {}, {}, do_init},
      {"get", {"TABLE", "INDEX", "FIELD"}, {}, do_get},
      {"set", {"TABLE", "INDEX", "FIELD", "TYPE", "VALUE"}, {}, do_set},
      {"unset", {"TABLE", "INDEX", "FIELD"}, {}, do_unset},
      {"list", {}, {"TABLE"}, do_list},
  };
  return table;
}

std::string synopsis(const Command &c) {
  std::string text = c.name;
  for (const char *a : c.required) text += std::string(" ") + a;
  for (const char *a : c.optional) text += std::string(" [") + a + "]";
  return text;
}

// "" when args fit the command, else the usage error.
std::string check_arity(const Command &c, const Args &args) {
  if (args.size() < c.required.size()) {
    return std::string(c.name) + ": missing argument " + c.required[args.size()] +
           " (usage: qzcfg " + synopsis(c) + ")";
  }
  if (args.size() > c.required.size() + c.optional.size()) {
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
    const Outcome outcome = c.run(what.store, what.args, out);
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
