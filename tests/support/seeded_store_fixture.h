// SPDX-License-Identifier: MIT
// A real store in a scratch folder, seeded with the logging defaults and
// named to the library through QZ_STORE.
#ifndef DYNLOG_TEST_SEEDED_STORE_FIXTURE_H
#define DYNLOG_TEST_SEEDED_STORE_FIXTURE_H

#include <string>
#include <vector>

#include "settings_fixture.h"
#include "store_admin.h"

namespace dyntest {

class SeededStoreTest : public SettingsTest {
 public:
  // Sets one field of the logging table and row; fails the test on error.
  void set(const std::string &field, qzadmin::FieldType type, const std::string &value);
  void unset(const std::string &field);

 protected:
  void SetUp() override;
  void TearDown() override;

  std::string store_path;
};

// A SeededStoreTest with the library's store connection open for each test.
class ConnectedStoreTest : public SeededStoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// One library diagnostic as seen on the console: "<label>: <message>", after
// checking that its origin is one of the library's own sources.
std::vector<std::string> diagnostics(const std::string &console);

// The origin ("<file>: <line>") of every console line.
std::vector<std::string> origins(const std::string &console);

}  // namespace dyntest

#endif
