// SPDX-License-Identifier: MIT
// The writer side: creating stores, setting and removing fields, defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "empty_store_fixture.h"
#include "log_store_fields.h"
#include "qzapi.h"

namespace qztest {
namespace {

using qzadmin::Field;
using qzadmin::FieldType;

TEST_F(EmptyStoreTest, CreateRefusesAnExistingFile) {
  EXPECT_EQ(qzadmin::create_store(store_),
            "cannot create store " + store_ + ": file already exists");
  write_file(dir_.file("notes.txt"), "keep me");
  EXPECT_NE(qzadmin::create_store(dir_.file("notes.txt")), "");
  EXPECT_EQ(read_file(dir_.file("notes.txt")), "keep me");
}

TEST_F(EmptyStoreTest, CreateInMissingFolderFailsAndLeavesNothing) {
  const std::string path = dir_.file("no/such/folder.db");
  EXPECT_EQ(qzadmin::create_store(path),
            "cannot create store " + path + ": No such file or directory (folder " +
                dir_.file("no/such") + " does not exist; qzcfg init creates it)");
  EXPECT_FALSE(file_exists(path));
}

TEST_F(EmptyStoreTest, WritesToMissingOrForeignFilesFailWithTheirCause) {
  const std::string missing = dir_.file("missing.db");
  const std::string text = dir_.file("text.db");
  write_file(text, "not a database at all, just some words in a file\n");
  const std::string no_store =
      "no store at " + missing + " (file does not exist; qzcfg init creates it)";
  EXPECT_EQ(qzadmin::set_field(missing, "t", 0, "f", FieldType::Bool, "true"), no_store);
  EXPECT_EQ(qzadmin::unset_field(missing, "t", 0, "f"), no_store);
  EXPECT_EQ(logschema::seed_log_defaults(missing), no_store);
  EXPECT_FALSE(file_exists(missing));
  EXPECT_EQ(
      qzadmin::set_field(text, "t", 0, "f", FieldType::Bool, "true"),
      text +
          " is not a qz store (file is not a database; name the store with --store or QZ_STORE)");
}

TEST_F(EmptyStoreTest, BadBoolOrIndexIsRefusedAndNothingOfTheBatchIsWritten) {
  EXPECT_EQ(qzadmin::set_field(store_, "t", 0, "f", FieldType::Bool, "yes"),
            "bad bool value 'yes' for t[0].f (use true, false, 1, 0, on or off)");
  EXPECT_EQ(qzadmin::set_field(store_, "t", -2, "f", FieldType::Ascii, "x"),
            "bad index -2 for t.f");
  EXPECT_EQ(qzadmin::set_fields(store_, {{"t", 0, "a", FieldType::Ascii, "written?"},
                                         {"t", 0, "b", FieldType::Bool, "TRUE"}}),
            "bad bool value 'TRUE' for t[0].b (use true, false, 1, 0, on or off)");
  std::vector<Field> all;
  ASSERT_EQ(qzadmin::list_fields(store_, "", &all), "");
  EXPECT_TRUE(all.empty());
}

TEST_F(EmptyStoreTest, UnsetOfAbsentFieldNamesIt) {
  EXPECT_EQ(qzadmin::unset_field(store_, "t", 4, "f"), "no field t[4].f in store " + store_);
  set("t", 4, "f", FieldType::Ascii, "x");
  EXPECT_EQ(qzadmin::unset_field(store_, "t", 4, "f"), "");
  EXPECT_EQ(qzadmin::unset_field(store_, "t", 4, "f"), "no field t[4].f in store " + store_);
}

TEST_F(EmptyStoreTest, SetReplacesValueAndType) {
  set("t", 0, "f", FieldType::Ascii, "text");
  set("t", 0, "f", FieldType::Bool, "on");
  open();
  bool value = false;
  char buf[8];
  EXPECT_EQ(qz_get_ascii(handle_.get(), "t", 0, "f", buf, sizeof buf), QZ_WRONG_TYPE);
  EXPECT_EQ(qz_get_bool(handle_.get(), "t", 0, "f", &value), QZ_OK);
  EXPECT_TRUE(value);
}

TEST_F(EmptyStoreTest, AnyBytesAreStoredAndReadBackWhole) {
  const std::string bytes("a\0b\xff\x01 z", 7);
  set("t", 0, "raw", FieldType::Ascii, bytes);
  Field got;
  ASSERT_EQ(qzadmin::get_field(store_, "t", 0, "raw", &got), "");
  EXPECT_EQ(got.value, bytes);
  EXPECT_EQ(got.type, FieldType::Ascii);
  EXPECT_EQ(qzadmin::get_field(store_, "t", 0, "none", &got),
            "no field t[0].none in store " + store_);
}

TEST_F(EmptyStoreTest, LogDefaultsAreReadableThroughTheClientInterface) {
  ASSERT_EQ(logschema::seed_log_defaults(store_), "");
  open();
  for (const char *m : {"Mov", "Kel", "Pir", "Nork", "Telv", "Hextoll", "Ji"}) {
    const std::string module = m;
    bool apply = false, console = false, file = true;
    char level[16] = "", name[16] = "x";
    EXPECT_EQ(
        qz_get_bool(handle_.get(), "tavLogCfg", 0, (module + "ConfigurationApply").c_str(), &apply),
        QZ_OK);
    EXPECT_EQ(qz_get_enum(handle_.get(), "tavLogCfg", 0, (module + "LogLevel").c_str(), level,
                          sizeof level),
              QZ_OK);
    EXPECT_EQ(
        qz_get_bool(handle_.get(), "tavLogCfg", 0, (module + "LogToConsole").c_str(), &console),
        QZ_OK);
    EXPECT_EQ(qz_get_bool(handle_.get(), "tavLogCfg", 0, (module + "LogToFile").c_str(), &file),
              QZ_OK);
    EXPECT_EQ(qz_get_ascii(handle_.get(), "tavLogCfg", 0, (module + "LogFileName").c_str(), name,
                           sizeof name),
              QZ_OK);
    EXPECT_TRUE(apply) << m;
    EXPECT_STREQ(level, "LOG_INFO") << m;
    EXPECT_TRUE(console) << m;
    EXPECT_FALSE(file) << m;
    EXPECT_STREQ(name, "") << m;
  }
  std::vector<Field> all;
  ASSERT_EQ(qzadmin::list_fields(store_, "tavLogCfg", &all), "");
  EXPECT_EQ(all.size(), 35u);
}

TEST_F(EmptyStoreTest, ListIsOrderedByTableIndexAndName) {
  set("b", 1, "x", FieldType::Bool, "0");
  set("a", 10, "y", FieldType::Enum, "E");
  set("a", 2, "z", FieldType::Ascii, "s");
  set("a", 2, "Z", FieldType::Ascii, "S");
  std::vector<Field> all;
  ASSERT_EQ(qzadmin::list_fields(store_, "", &all), "");
  std::vector<std::string> lines;
  for (const Field &f : all) {
    lines.push_back(f.table + "[" + std::to_string(f.index) + "]." + f.field + " " +
                    qzadmin::type_name(f.type) + " " + f.value);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a[2].Z ascii S", "a[2].z ascii s", "a[10].y enum E",
                                             "b[1].x bool false"}));
  ASSERT_EQ(qzadmin::list_fields(store_, "b", &all), "");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].field, "x");
}

}  // namespace
}  // namespace qztest
