#include "seeded_store_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "dyn_log.h"
#include "log_schema.h"

namespace dyntest {

void SeededStoreTest::SetUp() {
  SettingsTest::SetUp();
  store_path = dir.file("store.db");
  ASSERT_EQ(qzadmin::create_store(store_path), "");
  ASSERT_EQ(qzadmin::seed_log_defaults(store_path), "");
  setenv("QZ_STORE", store_path.c_str(), 1);
}

void SeededStoreTest::TearDown() {
  unsetenv("QZ_STORE");
  SettingsTest::TearDown();
}

void ConnectedStoreTest::SetUp() {
  SeededStoreTest::SetUp();
  ASSERT_EQ(dynlog_lib_init(), 0);
}

void ConnectedStoreTest::TearDown() {
  EXPECT_EQ(dynlog_lib_uninit(), 0);
  SeededStoreTest::TearDown();
}

void SeededStoreTest::set(const std::string &field, qzadmin::FieldType type,
                          const std::string &value) {
  ASSERT_EQ(qzadmin::set_field(store_path, logschema::kTable, logschema::kRow, field, type, value),
            "");
}

void SeededStoreTest::unset(const std::string &field) {
  ASSERT_EQ(qzadmin::unset_field(store_path, logschema::kTable, logschema::kRow, field), "");
}

namespace {

const std::regex kLibraryLine(R"((src/[a-z_/]+\.cpp: [0-9]+): ([^]*))");

// Lines with their newlines, so that a missing one shows.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    const std::string::size_type next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

}  // namespace

std::vector<std::string> diagnostics(const std::string &console) {
  std::vector<std::string> out;
  for (const std::string &line : lines_of(console)) {
    std::smatch m;
    if (std::regex_match(line, m, kLibraryLine))
      out.push_back(m[2].str());
    else
      out.push_back("not from the library: " + line);
  }
  return out;
}

std::vector<std::string> origins(const std::string &console) {
  std::vector<std::string> out;
  for (const std::string &line : lines_of(console)) {
    std::smatch m;
    out.push_back(std::regex_match(line, m, kLibraryLine) ? m[1].str() : line);
  }
  return out;
}

}  // namespace dyntest
