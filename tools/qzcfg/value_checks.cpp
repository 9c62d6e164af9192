// SPDX-License-Identifier: MIT
#include "value_checks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "log_schema.h"

namespace qzcfg {
namespace {

bool printable_byte(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// "" or the text naming the first byte outside printable ASCII.
std::string first_unprintable(const std::string &value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (!printable_byte(c)) {
      char where[64];
      std::snprintf(where, sizeof where, "byte 0x%02X at offset %zu", c, i);
      return where;
    }
  }
  return "";
}

}  // namespace

std::string parse_index(const std::string &text, int *index) {
  std::string bad =
      "bad index '" + text + "': must be a whole number from 0 to " + std::to_string(INT_MAX);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return bad;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || value > INT_MAX) return bad;
  *index = static_cast<int>(value);
  return "";
}

std::string check_name(const char *what, const std::string &name) {
  if (name.empty()) return std::string("bad ") + what + " name: must not be empty";
  for (unsigned char c : name) {
    if (!printable_byte(c) || c == ' ') {
      return std::string("bad ") + what + " name '" + printable(name) +
             "': only printable ASCII without spaces";
    }
  }
  return "";
}

std::vector<std::string> level_keywords() {
  std::vector<std::string> keywords = {logschema::keyword_of_level(DYNLOG_LEVEL_SILENT)};
  for (const logschema::LevelKeyword &k : logschema::kLevelKeywords) {
    if (k.level != DYNLOG_LEVEL_SILENT) keywords.emplace_back(k.keyword);
  }
  return keywords;
}

std::string lower_case(const std::string &text) {
  std::string out = text;
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string level_keyword_spelling(const std::string &text) {
  for (const std::string &keyword : level_keywords()) {
    if (lower_case(text) == lower_case(keyword)) return keyword;
  }
  return text;
}

std::string joined(const std::vector<std::string> &words, const char *separator,
                   const char *last_separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? last_separator : separator;
    out += words[i];
  }
  return out;
}

bool is_level_field(const std::string &field) {
  const std::string suffix = logschema::kLevelField.suffix;
  return field.size() >= suffix.size() &&
         field.compare(field.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string check_enum_value(const std::string &where, const std::string &value,
                             bool keywords_only) {
  if (keywords_only) {
    for (const std::string &keyword : level_keywords()) {
      if (value == keyword) return "";
    }
    return "bad log level '" + printable(value) + "' for " + where + ": use " +
           joined(level_keywords(), ", ", " or ");
  }
  if (value.empty()) return "bad enum value for " + where + ": must not be empty";
  const std::string bad = first_unprintable(value);
  if (!bad.empty()) return "bad enum value for " + where + ": " + bad + " is not printable ASCII";
  return "";
}

std::string check_ascii_value(const std::string &where, const std::string &value) {
  const std::string bad = first_unprintable(value);
  if (!bad.empty())
    return "bad ascii value for " + where + ": " + bad + " is not printable ASCII (0x20..0x7E)";
  return "";
}

std::string printable(const std::string &value) {
  std::string out;
  for (unsigned char c : value) {
    if (printable_byte(c)) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

std::string quoted(const std::string &value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return printable(out + "\"");
}

std::string field_address(const std::string &table, int index, const std::string &field) {
  return printable(table) + "[" + std::to_string(index) + "]." + printable(field);
}

std::string field_line(const qzadmin::Field &f) {
  const std::string value = f.type == qzadmin::FieldType::Bool ? f.value : quoted(f.value);
  return field_address(f.table, f.index, f.field) + " " + qzadmin::type_name(f.type) + " " + value;
}

}  // namespace qzcfg
