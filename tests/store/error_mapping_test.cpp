// SPDX-License-Identifier: MIT
// Every result of the database engine, primary and extended, maps to the
// qz_error its cause calls for.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "error_mapping.h"

namespace {

struct MappingCase {
  int sqlite_result;
  qz_error expected;
};

TEST(ErrorMapping, EverySqliteResult) {
  const std::vector<MappingCase> cases = {
      {SQLITE_OK, QZ_OK},
      {SQLITE_ROW, QZ_OK},
      {SQLITE_DONE, QZ_OK},
      {SQLITE_BUSY, QZ_TIMEOUT},
      {SQLITE_BUSY_RECOVERY, QZ_TIMEOUT},
      {SQLITE_BUSY_SNAPSHOT, QZ_TIMEOUT},
      {SQLITE_LOCKED, QZ_TIMEOUT},
      {SQLITE_LOCKED_SHAREDCACHE, QZ_TIMEOUT},
      {SQLITE_ERROR, QZ_ERROR},
      {SQLITE_CORRUPT, QZ_ERROR},
      {SQLITE_CORRUPT_INDEX, QZ_ERROR},
      {SQLITE_NOTADB, QZ_ERROR},
      {SQLITE_IOERR, QZ_ERROR},
      {SQLITE_IOERR_SHORT_READ, QZ_ERROR},
      {SQLITE_CANTOPEN, QZ_ERROR},
      {SQLITE_SCHEMA, QZ_ERROR},
      {SQLITE_PERM, QZ_ERROR},
      {SQLITE_READONLY, QZ_ERROR},
      {SQLITE_PROTOCOL, QZ_ERROR},
      {SQLITE_NOMEM, QZ_ERROR},
      {SQLITE_FULL, QZ_ERROR},
      {SQLITE_INTERNAL, QZ_UNKNOWN_ERROR},
      {SQLITE_ABORT, QZ_UNKNOWN_ERROR},
      {SQLITE_INTERRUPT, QZ_UNKNOWN_ERROR},
      {SQLITE_NOTFOUND, QZ_UNKNOWN_ERROR},
      {SQLITE_EMPTY, QZ_UNKNOWN_ERROR},
      {SQLITE_TOOBIG, QZ_UNKNOWN_ERROR},
      {SQLITE_CONSTRAINT, QZ_UNKNOWN_ERROR},
      {SQLITE_MISMATCH, QZ_UNKNOWN_ERROR},
      {SQLITE_MISUSE, QZ_UNKNOWN_ERROR},
      {SQLITE_NOLFS, QZ_UNKNOWN_ERROR},
      {SQLITE_AUTH, QZ_UNKNOWN_ERROR},
      {SQLITE_FORMAT, QZ_UNKNOWN_ERROR},
      {SQLITE_RANGE, QZ_UNKNOWN_ERROR},
      {SQLITE_NOTICE, QZ_UNKNOWN_ERROR},
      {SQLITE_WARNING, QZ_UNKNOWN_ERROR},
      {200, QZ_UNKNOWN_ERROR},
  };
  for (const MappingCase &c : cases) {
    EXPECT_EQ(qzimpl::error_from_sqlite(c.sqlite_result), c.expected) << c.sqlite_result;
  }
}

}  // namespace
