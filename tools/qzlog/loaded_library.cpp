// SPDX-License-Identifier: MIT
// The library is found by its SONAME among the loaded objects, and its
// identification text (shared/identification.h) in its read-only segments as
// they are mapped into this process: what runs, whatever the file on disk is
// now.
#include "loaded_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

#include "dyn_log_version.h"
#include "shared/identification.h"

namespace qzlog {
namespace {

#define QZLOG_STRINGIFY_(x) #x
#define QZLOG_STRINGIFY(x) QZLOG_STRINGIFY_(x)
constexpr char kSoname[] = "libqzdynlog.so." QZLOG_STRINGIFY(DYNLOG_VERSION_MAJOR);

struct Search {
  ElfW(Addr) base;
  std::string found;
};

// The identification text in one mapped segment, without its "@(#)". The
// whole segment is read, the gaps between the library's objects included,
// which AddressSanitizer would take for overflows: the search is a plain
// loop of its own, not looked at.
__attribute__((no_sanitize("address"))) std::string identification_in(const char *start,
                                                                      std::size_t size) {
  constexpr char prefix[] = DYNLOG_IDENTIFICATION_PREFIX;
  constexpr std::size_t prefix_len = sizeof prefix - 1;
  constexpr std::size_t marker_len = sizeof "@(#)" - 1;
  for (std::size_t at = 0; at + prefix_len <= size; ++at) {
    std::size_t same = 0;
    while (same < prefix_len && start[at + same] == prefix[same]) ++same;
    if (same < prefix_len) continue;
    std::string text;
    for (std::size_t i = at + marker_len; i < size && start[i] != '\0'; ++i) text += start[i];
    return text;
  }
  return "";
}

int search_object(struct dl_phdr_info *info, std::size_t, void *data) {
  auto *search = static_cast<Search *>(data);
  if (info->dlpi_addr != search->base) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_R) == 0 || (segment.p_flags & PF_W) != 0)
      continue;
    // The segment as mapped: the object's load address plus its offset.
    const auto *mapped = reinterpret_cast<const char *>(  // NOLINT(performance-no-int-to-ptr)
        info->dlpi_addr + segment.p_vaddr);
    search->found = identification_in(mapped, segment.p_filesz);
    if (!search->found.empty()) return 1;
  }
  return 1;
}

}  // namespace

LoadedLibrary loaded_library() {
  LoadedLibrary library;
  void *handle = dlopen(kSoname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return library;
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    // The file itself, not the link the dynamic linker went through.
    char *real = realpath(map->l_name, nullptr);
    library.path = real != nullptr ? real : map->l_name;
    std::free(real);
    Search search = {map->l_addr, ""};
    dl_iterate_phdr(search_object, &search);
    library.identification = search.found;
  }
  dlclose(handle);
  return library;
}

}  // namespace qzlog
