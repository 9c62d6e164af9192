// SPDX-License-Identifier: MIT
#include "json_text.h"

#include <cstdio>

namespace qzcfg {

std::string json_string(const std::string &value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    }
  }
  return out + "\"";
}

const char *json_bool(bool value) { return value ? "true" : "false"; }

std::string json_field(const qzadmin::Field &f) {
  const std::string value = f.type == qzadmin::FieldType::Bool ? f.value : json_string(f.value);
  return "{\"table\":" + json_string(f.table) + ",\"index\":" + std::to_string(f.index) +
         ",\"field\":" + json_string(f.field) + ",\"type\":\"" + qzadmin::type_name(f.type) +
         "\",\"value\":" + value + "}";
}

std::string json_array(const std::vector<std::string> &items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
  return out + "]";
}

}  // namespace qzcfg
