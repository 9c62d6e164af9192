// SPDX-License-Identifier: MIT
// The report of qzcfg log MODULE and qzcfg check: a module's fields as
// stored, then what an apply would make of them.
#ifndef QZCFG_LOG_REPORT_H
#define QZCFG_LOG_REPORT_H

#include <iosfwd>
#include <string>
#include <vector>

#include "apply_prediction.h"
#include "store_admin.h"

namespace qzcfg {

// A store as the report reads it: the logging table's fields through the
// writer side, and a connection of the client interface for the reads an
// apply makes.
class StoreView {
 public:
  StoreView() = default;
  ~StoreView();
  StoreView(const StoreView &) = delete;
  StoreView &operator=(const StoreView &) = delete;

  // Opens both views of the store at path; "" or an error text.
  std::string open(const std::string &path);

  std::vector<qzadmin::Field> log_table;
  void *handle = nullptr;
};

// A module's report: its five fields as stored (null where missing), in the
// order of the reads, and what set_log_level(true, module, exec) would do.
struct ModuleReport {
  std::string module;
  std::string exec;
  std::vector<std::pair<std::string, const qzadmin::Field *>> fields;
  Prediction prediction;
  bool clean() const { return prediction.failed.empty(); }
};

ModuleReport make_report(const StoreView &store, const std::string &module,
                         const std::string &exec);

// The report as people read it, values quoted.
void print_report(const ModuleReport &report, std::ostream &out);
// Its problems, one line each: "fails: FIELD: <store's text>; <effect>".
std::vector<std::string> failure_lines(const ModuleReport &report);
// The report as one JSON object.
std::string report_json(const ModuleReport &report);

}  // namespace qzcfg

#endif
