// SPDX-License-Identifier: MIT
#include "apply_prediction.h"

#include "log_apply.h"

namespace qzcfg {
namespace {

// Notes each failed read, as the library logs one line for it.
struct FailedReads {
  std::vector<FailedRead> *out;
  void operator()(const logschema::Field &field, const char *name, qz_error err) const {
    out->push_back({name, &field, err});
  }
};

}  // namespace

Prediction predict_apply(void *handle, const std::string &module, const std::string &exec) {
  Prediction p;
  FailedReads failed = {&p.failed};
  logschema::ModuleReader<FailedReads> reader(handle, module.c_str(), failed);
  logschema::ModuleReading r;
  const logschema::ReadingOutcome outcome = reader.read_whole(true, &r);
  if (outcome == logschema::ReadingOutcome::Busy) {
    p.busy = true;
    return p;
  }
  if (outcome == logschema::ReadingOutcome::NeverAgreed) {
    p.changing = true;
    return p;
  }
  p.applies = r.applies;
  if (!p.applies) return p;
  p.level_text = r.level_text;
  p.keyword = r.keyword;
  if (r.silent()) return p;
  p.console = r.to_console;
  p.file = r.to_file;
  if (p.file) {
    p.default_name = r.takes_default_name();
    char name[logschema::kFileNameField.value_bytes];
    if (p.default_name) logschema::default_file_name(exec.c_str(), name);
    p.file_name = p.default_name ? name : r.file_name;
  }
  return p;
}

}  // namespace qzcfg
