// SPDX-License-Identifier: MIT
// What set_log_level(true, MODULE, EXEC) would apply from a store: the
// library's own reading of the store (log_apply.h), so that the store's own
// results decide.
#ifndef QZCFG_APPLY_PREDICTION_H
#define QZCFG_APPLY_PREDICTION_H

#include <string>
#include <vector>

#include "log_schema.h"
#include "qzapi.h"

namespace qzcfg {

struct FailedRead {
  std::string field;  // the field's name
  const logschema::Field *kind;
  qz_error error;
};

struct Prediction {
  bool applies = false;   // false: nothing changes (the apply flag, changing, busy)
  bool changing = false;  // the fields changed under every reading
  bool busy = false;      // a read was refused: the store stayed locked (the last failed read)
  std::string level_text;
  const logschema::LevelKeyword *keyword = nullptr;  // null: threshold unchanged
  bool console = false;
  bool file = false;
  std::string file_name;  // empty when the file is off
  bool default_name = false;
  std::vector<FailedRead> failed;  // in the order of the reads
};

// Reads module's fields through handle, an open store connection.
Prediction predict_apply(void *handle, const std::string &module, const std::string &exec);

}  // namespace qzcfg

#endif
