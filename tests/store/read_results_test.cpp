// SPDX-License-Identifier: MIT
// What each qz_get_* call gives for the values and arguments it meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "empty_store_fixture.h"
#include "qzapi.h"

namespace qztest {
namespace {

using qzadmin::FieldType;

enum class Getter { Enum, Ascii };

qz_error get_text(Getter getter, void *handle, const char *table, int index, const char *field,
                  char *buf, int size) {
  return getter == Getter::Enum ? qz_get_enum(handle, table, index, field, buf, size)
                                : qz_get_ascii(handle, table, index, field, buf, size);
}

struct TextCase {
  const char *name;
  FieldType stored_type;
  std::string stored;
  Getter getter;
  int size;
  qz_error expected;
  std::string expected_text;  // what the buffer holds after the call
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

const std::string kUntouched = "untouched";

std::vector<TextCase> text_cases() {
  std::string all_printable;
  for (int c = 0x20; c <= 0x7E; ++c) all_printable += static_cast<char>(c);
  return {
      {"ascii_fits_exactly", FieldType::Ascii, "hello", Getter::Ascii, 6, QZ_OK, "hello"},
      {"ascii_roomy_buffer", FieldType::Ascii, "/tmp/x.log", Getter::Ascii, 64, QZ_OK,
       "/tmp/x.log"},
      {"ascii_empty", FieldType::Ascii, "", Getter::Ascii, 1, QZ_OK, ""},
      {"ascii_every_printable_byte", FieldType::Ascii, all_printable, Getter::Ascii, 96, QZ_OK,
       all_printable},
      {"ascii_one_byte_short", FieldType::Ascii, "hello", Getter::Ascii, 5, QZ_TOO_LONG, ""},
      {"ascii_size_one_holds_only_terminator", FieldType::Ascii, "x", Getter::Ascii, 1, QZ_TOO_LONG,
       ""},
      {"ascii_far_too_long", FieldType::Ascii, std::string(100000, 'a'), Getter::Ascii, 64,
       QZ_TOO_LONG, ""},
      {"ascii_delete_byte", FieldType::Ascii, "ab\x7f", Getter::Ascii, 16, QZ_ENCODING, ""},
      {"ascii_control_byte", FieldType::Ascii, "a\tb", Getter::Ascii, 16, QZ_ENCODING, ""},
      // The control bytes' last, next to the first printable byte.
      {"ascii_unit_separator", FieldType::Ascii, "a\x1f", Getter::Ascii, 16, QZ_ENCODING, ""},
      {"enum_unit_separator", FieldType::Enum, "\x1fLOG_INFO", Getter::Enum, 16, QZ_ENCODING, ""},
      {"enum_delete_byte", FieldType::Enum, "LOG_INFO\x7f", Getter::Enum, 16, QZ_ENCODING, ""},
      {"ascii_embedded_nul", FieldType::Ascii, std::string("ab\0cd", 5), Getter::Ascii, 16,
       QZ_ENCODING, ""},
      {"ascii_utf8", FieldType::Ascii, "caf\xc3\xa9", Getter::Ascii, 16, QZ_ENCODING, ""},
      {"enum_fits", FieldType::Enum, "LOG_INFO", Getter::Enum, 9, QZ_OK, "LOG_INFO"},
      {"enum_one_byte_short", FieldType::Enum, "LOG_INFO", Getter::Enum, 8, QZ_TOO_LONG, ""},
      {"enum_non_ascii", FieldType::Enum, "LOG_\xff", Getter::Enum, 16, QZ_ENCODING, ""},
      {"enum_read_as_ascii", FieldType::Enum, "LOG_INFO", Getter::Ascii, 16, QZ_WRONG_TYPE,
       kUntouched},
      {"ascii_read_as_enum", FieldType::Ascii, "LOG_INFO", Getter::Enum, 16, QZ_WRONG_TYPE,
       kUntouched},
      {"bool_read_as_ascii", FieldType::Bool, "true", Getter::Ascii, 16, QZ_WRONG_TYPE, kUntouched},
      {"bool_read_as_enum", FieldType::Bool, "false", Getter::Enum, 16, QZ_WRONG_TYPE, kUntouched},
  };
}

class TextReadTest : public EmptyStoreTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextReadTest, GivesResultAndBufferWithinSize) {
  const TextCase &c = GetParam();
  set("tbl", 3, "Field", c.stored_type, c.stored);
  open();
  // size bytes for the call, then guard bytes that must stay as they are.
  std::vector<char> storage(static_cast<size_t>(c.size) + 16, 'G');
  char *buf = storage.data();
  std::fill(buf, buf + c.size, 'u');
  if (c.size > static_cast<int>(kUntouched.size())) {
    std::memcpy(buf, kUntouched.c_str(), kUntouched.size() + 1);
  }

  EXPECT_EQ(get_text(c.getter, handle_.get(), "tbl", 3, "Field", buf, c.size), c.expected);
  EXPECT_EQ(std::string(buf), c.expected_text);
  EXPECT_EQ(std::string(buf + c.size, 16), std::string(16, 'G'));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReadTest, ::testing::ValuesIn(text_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EmptyStoreTest, BoolRoundTripsEverySpelling) {
  const std::vector<std::pair<const char *, bool>> spellings = {
      {"true", true}, {"1", true}, {"on", true}, {"false", false}, {"0", false}, {"off", false}};
  for (size_t i = 0; i < spellings.size(); ++i) {
    set("flags", static_cast<int>(i), "Flag", FieldType::Bool, spellings[i].first);
  }
  open();
  for (size_t i = 0; i < spellings.size(); ++i) {
    bool value = !spellings[i].second;
    EXPECT_EQ(qz_get_bool(handle_.get(), "flags", static_cast<int>(i), "Flag", &value), QZ_OK)
        << spellings[i].first;
    EXPECT_EQ(value, spellings[i].second) << spellings[i].first;
  }
}

TEST_F(EmptyStoreTest, BoolFailuresLeaveValueUntouched) {
  set("t", 0, "Level", FieldType::Enum, "LOG_INFO");
  set("t", 0, "Name", FieldType::Ascii, "x");
  open();
  for (bool start : {false, true}) {
    bool value = start;
    EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Level", &value), QZ_WRONG_TYPE);
    EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Name", &value), QZ_WRONG_TYPE);
    EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "Absent", &value), QZ_NOSUCH_ITEM);
    EXPECT_EQ(value, start);
  }
}

TEST_F(EmptyStoreTest, MissingFieldTableOrRowIsNoSuchItem) {
  set("t", 2, "Name", FieldType::Ascii, "x");
  open();
  char buf[8] = "keep";
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 2, "Other", buf, sizeof buf), QZ_NOSUCH_ITEM);
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 1, "Name", buf, sizeof buf), QZ_NOSUCH_ITEM);
  EXPECT_EQ(qz_get_ascii(handle_.get(), "u", 2, "Name", buf, sizeof buf), QZ_NOSUCH_ITEM);
  // Names match exactly, case included.
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 2, "name", buf, sizeof buf), QZ_NOSUCH_ITEM);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 2, "Name", buf, sizeof buf), QZ_OK);
  EXPECT_STREQ(buf, "x");
}

TEST_F(EmptyStoreTest, ChangedValueIsReadByAnOpenHandle) {
  set("t", 0, "Level", FieldType::Enum, "LOG_INFO");
  open();
  char buf[16];
  ASSERT_EQ(qz_get_enum(handle_.get(), "t", 0, "Level", buf, sizeof buf), QZ_OK);
  EXPECT_STREQ(buf, "LOG_INFO");
  set("t", 0, "Level", FieldType::Enum, "LOG_ERROR");
  ASSERT_EQ(qz_get_enum(handle_.get(), "t", 0, "Level", buf, sizeof buf), QZ_OK);
  EXPECT_STREQ(buf, "LOG_ERROR");
  ASSERT_EQ(qzadmin::unset_field(store_, "t", 0, "Level"), "");
  EXPECT_EQ(qz_get_enum(handle_.get(), "t", 0, "Level", buf, sizeof buf), QZ_NOSUCH_ITEM);
}

struct InvalidCase {
  const char *name;
  bool null_handle, null_table, null_field, null_out;
  int index, size;
};

void PrintTo(const InvalidCase &c, std::ostream *os) { *os << c.name; }

class InvalidInputTest : public EmptyStoreTest,
                         public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidInputTest, EveryGetterRefuses) {
  const InvalidCase &c = GetParam();
  set("t", 0, "B", FieldType::Bool, "true");
  set("t", 0, "E", FieldType::Enum, "LOG_INFO");
  set("t", 0, "A", FieldType::Ascii, "x");
  open();
  void *handle = c.null_handle ? nullptr : handle_.get();
  const char *table = c.null_table ? nullptr : "t";
  auto field = [&](const char *name) { return c.null_field ? nullptr : name; };
  bool value = false;
  char buf[16] = "keep";
  EXPECT_EQ(qz_get_bool(handle, table, c.index, field("B"), c.null_out ? nullptr : &value),
            QZ_INVALID_INPUT);
  EXPECT_FALSE(value);
  EXPECT_EQ(qz_get_enum(handle, table, c.index, field("E"), c.null_out ? nullptr : buf, c.size),
            QZ_INVALID_INPUT);
  EXPECT_EQ(qz_get_ascii(handle, table, c.index, field("A"), c.null_out ? nullptr : buf, c.size),
            QZ_INVALID_INPUT);
  EXPECT_STREQ(buf, "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidInputTest,
    ::testing::Values(InvalidCase{"null_handle", true, false, false, false, 0, 16},
                      InvalidCase{"null_table", false, true, false, false, 0, 16},
                      InvalidCase{"null_field", false, false, true, false, 0, 16},
                      InvalidCase{"null_value_or_buffer", false, false, false, true, 0, 16},
                      InvalidCase{"negative_index", false, false, false, false, -1, 16},
                      InvalidCase{"lowest_index", false, false, false, false, INT_MIN, 16}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EmptyStoreTest, NonPositiveSizeIsInvalidInput) {
  set("t", 0, "E", FieldType::Enum, "LOG_INFO");
  set("t", 0, "A", FieldType::Ascii, "x");
  open();
  char buf[4] = "kep";
  for (int size : {0, -1, INT_MIN}) {
    EXPECT_EQ(qz_get_enum(handle_.get(), "t", 0, "E", buf, size), QZ_INVALID_INPUT) << size;
    EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 0, "A", buf, size), QZ_INVALID_INPUT) << size;
  }
  EXPECT_STREQ(buf, "kep");
}

}  // namespace
}  // namespace qztest
