# SPDX-License-Identifier: MIT
# The target of a package build folder (sourced, $build set): $triplet, the
# multiarch folder's name, and $arch, the Debian architecture, from the
# build's CMakeCache.txt.
triplet=$(sed -n 's/^CMAKE_LIBRARY_ARCHITECTURE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$triplet" ] || triplet=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=lib\///p' "$build/CMakeCache.txt")
arch=$(dpkg-architecture -t"$triplet" -qDEB_HOST_ARCH 2>/dev/null)
