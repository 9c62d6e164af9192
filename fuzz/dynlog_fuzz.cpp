// SPDX-License-Identifier: MIT
// libFuzzer target: module configuration from a real store and log_printf,
// both fed from the input.
//
// The input is split into fields (FuzzedDataProvider): the module's five
// store fields, written with qzadmin into one store reused for the whole run;
// the module and executable names given to set_log_level; then a few
// log_printf calls with arbitrary levels, line numbers, source names and
// lines, the line passed through "%s" or one of a fixed set of formats.
//
// Files the library writes stay in the run's scratch folder: log file names
// from the input lose their '/' (so they name files in the working folder)
// and executable names get the prefix "dlfz" (so default names are
// /tmp/dlfz*); each input's files are removed after it. Console output goes
// to /dev/null; sanitizer reports still reach the original standard error.
// The target changes its working folder: give it its corpus and artifact
// paths as absolute paths, and run it by an absolute path (libFuzzer's merge
// and fork modes start it again by argv[0]).
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dyn_log.h"
#include "log_schema.h"
#include "log_store_fields.h"
#include "store_admin.h"

namespace {

using qzadmin::FieldType;

using logschema::kModules;
constexpr std::size_t kModuleCount = sizeof kModules / sizeof kModules[0];
constexpr std::size_t kKeywordCount =
    sizeof logschema::kLevelKeywords / sizeof logschema::kLevelKeywords[0];
// The level keywords, and (at kKeywordCount) their common beginning alone.
constexpr char kKeywordStem[] = "LOG_";
const char *level_text(std::size_t i) {
  return i < kKeywordCount ? logschema::kLevelKeywords[i].keyword : kKeywordStem;
}
constexpr char kExecPrefix[] = "dlfz";
constexpr char kDefaultPrefix[] = "/tmp/dlfz";

std::string store_path;
int null_fd = -1;
int stderr_fd = -1;

std::string without_slashes(std::string text) {
  for (char &c : text) {
    if (c == '/') c = '_';
  }
  return text;
}

std::string log_file_name() {
  return std::string(__log_file_name, strnlen(__log_file_name, sizeof __log_file_name));
}

// Removes a log file and its backup if it is one of the run's own.
void remove_log_file(const std::string &name) {
  if (name.empty()) return;
  if (name.find('/') != std::string::npos && name.rfind(kDefaultPrefix, 0) != 0) return;
  unlink(name.c_str());
  unlink((name + ".1").c_str());
}

void write_store_fields(FuzzedDataProvider &in, const std::string &module, uint8_t flags) {
  std::string level = (flags & 0x01) != 0
                          ? level_text(in.ConsumeIntegralInRange<size_t>(0, kKeywordCount))
                          : in.ConsumeRandomLengthString(40);
  if ((flags & 0x02) != 0) level += in.ConsumeRandomLengthString(8);
  const std::string file_name = without_slashes(in.ConsumeRandomLengthString(40));
  const uint8_t bools = in.ConsumeIntegral<uint8_t>();
  auto yes_no = [&](int bit) { return (bools >> bit & 1) != 0 ? "true" : "false"; };
  qzadmin::Field console = logschema::log_field(module, logschema::kConsoleField, yes_no(1));
  // Bit 3: the console switch stored with the wrong type.
  if ((bools & 0x08) != 0) console.type = FieldType::Ascii;
  const std::vector<qzadmin::Field> fields = {
      logschema::log_field(module, logschema::kApplyField, yes_no(0)),
      logschema::log_field(module, logschema::kLevelField, level),
      console,
      logschema::log_field(module, logschema::kFileField, yes_no(2)),
      logschema::log_field(module, logschema::kFileNameField, file_name),
  };
  if (!qzadmin::set_fields(store_path, fields).empty()) abort();
  // Bit 4: one of the fields missing.
  if ((bools & 0x10) != 0) {
    qzadmin::unset_field(store_path, logschema::kTable, logschema::kRow,
                         fields[bools >> 5 & 3].field);
  }
}

// Sets the four settings straight from the input, the file name possibly
// filling all 32 bytes without a terminator.
void set_settings_directly(FuzzedDataProvider &in) {
  __atomic_store_n(&__log_level, in.ConsumeIntegral<int>(), __ATOMIC_RELAXED);
  __log_to_console = in.ConsumeBool() ? 1 : 0;
  __log_to_file = in.ConsumeBool() ? 1 : 0;
  const std::string name = without_slashes(in.ConsumeRandomLengthString(DYNLOG_FILE_NAME_SIZE));
  std::memset(__log_file_name, 0, sizeof __log_file_name);
  std::memcpy(__log_file_name, name.data(), name.size());
}

void log_messages(FuzzedDataProvider &in) {
  const int count = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < count; ++i) {
    const int level = in.ConsumeIntegral<int>();
    const int lineno = in.ConsumeIntegral<int>();
    const bool null_fname = in.ConsumeBool();
    const std::string fname = in.ConsumeRandomLengthString(64);
    const char *where = null_fname ? nullptr : fname.c_str();
    const int shape = in.ConsumeIntegralInRange<int>(0, 8);
    const long long number = in.ConsumeIntegral<long long>();
    const std::string line = in.ConsumeRandomLengthString(in.remaining_bytes());
    const char *text = line.c_str();
    switch (shape) {
      case 0:
        log_printf(level, where, lineno, "%s", text);
        break;
      case 1:
        log_printf(level, where, lineno, "%s\n", text);
        break;
      case 2:
        log_printf(level, where, lineno, "%d %u %x %o\n", static_cast<int>(number),
                   static_cast<unsigned>(number), static_cast<unsigned>(number >> 8),
                   static_cast<unsigned>(number >> 16));
        break;
      case 3:
        log_printf(level, where, lineno, "%.*s|%-12s|\n", static_cast<int>(number & 0xffff), text,
                   text);
        break;
      case 4:
        log_printf(level, where, lineno, "%lld %20.6f %e %c\n", number, static_cast<double>(number),
                   static_cast<double>(number) / 7.0, static_cast<char>(number));
        break;
      case 5:
        log_printf(level, where, lineno, "%%s%%n %s %p\n", text, static_cast<void *>(&i));
        break;
      case 6:
        log_printf(level, where, lineno, "%*d\n", static_cast<int>(number % 100000), 1);
        break;
      case 7:
        log_printf(level, where, lineno, "no arguments\n");
        break;
      default:
        log_printf(level, where, lineno, nullptr);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // DYNLOG_FUZZ_DIR: where the run's folder goes (default /tmp).
  const char *parent = getenv("DYNLOG_FUZZ_DIR");
  std::string pattern = std::string(parent != nullptr ? parent : "/tmp") + "/dlfzXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  const std::string root = pattern;
  // The store sits in a folder of its own, out of reach of relative log
  // file names; the library writes in the working folder.
  if (mkdir((root + "/store").c_str(), 0700) != 0 || mkdir((root + "/work").c_str(), 0700) != 0 ||
      chdir((root + "/work").c_str()) != 0) {
    abort();
  }
  store_path = root + "/store/s.db";
  if (!qzadmin::create_store(store_path).empty() ||
      !logschema::seed_log_defaults(store_path).empty()) {
    abort();
  }
  setenv("QZ_STORE", store_path.c_str(), 1);
  null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  stderr_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (null_fd < 0 || stderr_fd < 0) abort();
  __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(stderr_fd)));
  dup2(null_fd, STDOUT_FILENO);
  dup2(null_fd, STDERR_FILENO);
  const int failed = dynlog_lib_init();
  dup2(stderr_fd, STDERR_FILENO);
  if (failed != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  std::string module = (flags & 0x04) != 0
                           ? kModules[in.ConsumeIntegralInRange<size_t>(0, kModuleCount - 1)]
                           : in.ConsumeRandomLengthString(32);
  const std::string exec = kExecPrefix + without_slashes(in.ConsumeRandomLengthString(64));

  dup2(null_fd, STDERR_FILENO);
  // set_log_level may still write to the file named before it.
  const std::string name_before = log_file_name();
  write_store_fields(in, module, flags);
  if ((flags & 0x08) != 0) {
    dynlog_lib_uninit();
    dynlog_lib_init();
  }
  const bool null_module = (flags & 0x10) != 0 && module.empty();
  set_log_level((flags & 0x20) != 0, null_module ? nullptr : module.c_str(),
                (flags & 0x40) != 0 ? nullptr : exec.c_str());
  // A null executable name gives the default name "/tmp/.log": not ours.
  if (std::strncmp(__log_file_name, "/tmp/.log", sizeof __log_file_name) == 0) __log_to_file = 0;
  if ((flags & 0x80) != 0) {
    remove_log_file(log_file_name());
    set_settings_directly(in);
  }
  log_messages(in);
  remove_log_file(name_before);
  remove_log_file(log_file_name());
  dup2(stderr_fd, STDERR_FILENO);
  return 0;
}
