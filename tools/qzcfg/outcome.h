// SPDX-License-Identifier: MIT
// What a command gives back: an exit status and, on failure, the message.
#ifndef QZCFG_OUTCOME_H
#define QZCFG_OUTCOME_H

#include <string>
#include <vector>

namespace qzcfg {

constexpr int kExitOk = 0;
constexpr int kExitStore = 1;      // the store failed
constexpr int kExitReadFails = 1;  // log, check: a read of an apply would fail
constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

struct Outcome {
  int status;
  std::string message;  // printed after "qzcfg: " when not empty
};

inline Outcome ok() { return {kExitOk, ""}; }
inline Outcome usage_error(const std::string &message) { return {kExitUsage, message}; }
inline Outcome store_result(const std::string &error) {
  return error.empty() ? ok() : Outcome{kExitStore, error};
}

}  // namespace qzcfg

#endif
