// SPDX-License-Identifier: MIT
#include "seeded_store_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dyn_log.h"
#include "log_schema.h"
#include "log_store_fields.h"

namespace dyntest {

void SeededStoreTest::SetUp() {
  SettingsTest::SetUp();
  store_path = dir.file("store.db");
  ASSERT_EQ(qzadmin::create_store(store_path), "");
  ASSERT_EQ(logschema::seed_log_defaults(store_path), "");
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

// A console line of the library's own: "src/<path>.cpp: <line>: <text>", the
// path of lower-case letters, '_' and '/'. Splits it into the origin (path
// and line) and the text; false for any other line.
bool split_library_line(const std::string &line, std::string *origin, std::string *text) {
  static const std::string kFolder = "src/";
  static const std::string kSuffix = ".cpp: ";
  if (line.compare(0, kFolder.size(), kFolder) != 0) return false;
  const std::string::size_type suffix = line.find(kSuffix, kFolder.size());
  if (suffix == std::string::npos || suffix == kFolder.size()) return false;
  for (std::string::size_type i = kFolder.size(); i < suffix; ++i) {
    const char c = line[i];
    if (!((c >= 'a' && c <= 'z') || c == '_' || c == '/')) return false;
  }
  std::string::size_type at = suffix + kSuffix.size();
  const std::string::size_type digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == digits || line.compare(at, 2, ": ") != 0) return false;
  *origin = line.substr(0, at);
  *text = line.substr(at + 2);
  return true;
}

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
    std::string origin, text;
    if (split_library_line(line, &origin, &text))
      out.push_back(text);
    else
      out.push_back("not from the library: " + line);
  }
  return out;
}

std::vector<std::string> origins(const std::string &console) {
  std::vector<std::string> out;
  for (const std::string &line : lines_of(console)) {
    std::string origin, text;
    out.push_back(split_library_line(line, &origin, &text) ? origin : line);
  }
  return out;
}

}  // namespace dyntest
