// SPDX-License-Identifier: MIT
// The report of qzcfg log MODULE and qzcfg check: a module's fields as
// stored, then what an apply would make of them.
#ifndef QZCFG_LOG_REPORT_H
#define QZCFG_LOG_REPORT_H

#include <iosfwd>
#include <string>
#include <vector>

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

// Prints module's report to out; true when no read of the apply would fail.
bool print_log_report(const StoreView &store, const std::string &module, const std::string &exec,
                      std::ostream &out);

}  // namespace qzcfg

#endif
