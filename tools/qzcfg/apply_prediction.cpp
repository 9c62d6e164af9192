// SPDX-License-Identifier: MIT
#include "apply_prediction.h"

#include <cstdio>
#include <cstring>

namespace qzcfg {
namespace {

class Reader {
 public:
  Reader(void *handle, const std::string &module, Prediction *out)
      : handle_(handle), module_(module), out_(out) {}

  // A bool as the library takes it: false unless the store wrote a true.
  bool read_bool(const logschema::Field &field) {
    bool value = false;
    note(field,
         qz_get_bool(handle_, logschema::kTable, logschema::kRow, name(field).c_str(), &value));
    unsigned char raw = 0;
    std::memcpy(&raw, &value, 1);
    return raw != 0;
  }

  // A text as the library takes it: cleared first, terminated within the
  // field's buffer afterwards.
  std::string read_text(const logschema::Field &field) {
    std::vector<char> buf(field.value_bytes, '\0');
    const int size = static_cast<int>(buf.size());
    const std::string field_name = name(field);
    note(field, field.type == logschema::ValueType::Enum
                    ? qz_get_enum(handle_, logschema::kTable, logschema::kRow, field_name.c_str(),
                                  buf.data(), size)
                    : qz_get_ascii(handle_, logschema::kTable, logschema::kRow, field_name.c_str(),
                                   buf.data(), size));
    buf.back() = '\0';
    return buf.data();
  }

 private:
  std::string name(const logschema::Field &field) const { return module_ + field.suffix; }
  void note(const logschema::Field &field, qz_error error) {
    if (error != QZ_OK) out_->failed.push_back({name(field), &field, error});
  }

  void *handle_;
  std::string module_;
  Prediction *out_;
};

const logschema::LevelKeyword *keyword_of(const std::string &text) {
  for (const logschema::LevelKeyword &k : logschema::kLevelKeywords) {
    if (text.compare(0, std::strlen(k.keyword), k.keyword) == 0) return &k;
  }
  return nullptr;
}

std::string default_file_name(const std::string &exec) {
  char name[logschema::kFileNameField.value_bytes];
  std::snprintf(name, sizeof name, logschema::kDefaultFileNameTemplate, exec.c_str());
  return name;
}

}  // namespace

Prediction predict_apply(void *handle, const std::string &module, const std::string &exec) {
  Prediction p;
  Reader reader(handle, module, &p);
  if (!reader.read_bool(logschema::kApplyField)) return p;
  p.applies = true;
  p.level_text = reader.read_text(logschema::kLevelField);
  p.keyword = keyword_of(p.level_text);
  if (p.keyword != nullptr && p.keyword->level == DYNLOG_LEVEL_SILENT) return p;
  p.console = reader.read_bool(logschema::kConsoleField);
  p.file = reader.read_bool(logschema::kFileField);
  if (p.file) {
    p.file_name = reader.read_text(logschema::kFileNameField);
    if (p.file_name.empty()) {
      p.file_name = default_file_name(exec);
      p.default_name = true;
    }
  }
  return p;
}

}  // namespace qzcfg
