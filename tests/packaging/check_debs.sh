#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the Debian packages cpack -G DEB made in a build folder of the
# stand-in store build (cmake/Packaging.cmake):
#
#   check_debs.sh BUILD VERSION SOURCE_DIR
#
#   - the files of each package, and the debug symbols of each ELF file in
#     its -dbgsym package (by build id), the ELF files stripped
#   - the control fields: Package, Version (VERSION-1), Architecture,
#     Maintainer "Name <address>", Multi-Arch, the dependencies (libqzdynlog1
#     on "libqzlib1 | qzlib-abi-1", which libqzlib1 provides), the shlibs
#     files and the ldconfig trigger, no maintainer scripts
#   - no file holds a path of the build machine
#   - lintian (Debian 12's 2.116): no error and no warning, and no
#     informational tag but those explained below
#
# The architecture and the multiarch folder are those of the build's
# CMakeCache.txt. Prints each difference and exits 1 if there is any.
set -eu
build=$1 version=$2 root=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qzdebs.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/../install/failures.sh"
. "$here/build_arch.sh"

release=$version-1
lib=usr/lib/$triplet
deb() { printf '%s/%s_%s_%s.%s' "$build" "$1" "$release" "$arch" "${2:-deb}"; }
# Files and links of a package, "path" or "path -> target", one a line.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ *\.\//, ""); print }' |
    LC_ALL=C sort
}
members() {
  dpkg-deb -I "$1" | awk '$2 == "bytes," { name = $5; if (name == "*") name = $6; print name }' |
    LC_ALL=C sort
}
doc() {
  printf 'usr/share/doc/%s/changelog.Debian.gz\nusr/share/doc/%s/copyright\nusr/share/lintian/overrides/%s\n' \
    "$1" "$1" "$1"
}
listing() { printf '%s\n' "$@" | LC_ALL=C sort; }

packages="libqzdynlog1 libqzdynlog-dev libqzlib1 libqzlib-dev qzdynlog-tools"
for package in $packages; do
  [ -f "$(deb "$package")" ] || fail "cpack made no $(deb "$package")"
done
[ "$failures" -eq 0 ] || exit 1

expect_listing "libqzdynlog1 files" "$(listing "$lib/libqzdynlog.so.1 -> libqzdynlog.so.$version" \
  "$lib/libqzdynlog.so.$version" "$(doc libqzdynlog1)")" "$(contents "$(deb libqzdynlog1)")"
expect_listing "libqzdynlog-dev files" "$(listing usr/include/dyn_log.h usr/include/dyn_log_version.h \
  "$lib/cmake/qzdynlog/qzdynlogConfig.cmake" "$lib/cmake/qzdynlog/qzdynlogConfigVersion.cmake" \
  "$lib/cmake/qzdynlog/qzdynlogTargets-relwithdebinfo.cmake" \
  "$lib/cmake/qzdynlog/qzdynlogTargets.cmake" "$lib/libqzdynlog.so -> libqzdynlog.so.1" \
  "$lib/pkgconfig/qzdynlog.pc" usr/share/libqzdynlog/libqzdynlog.supp usr/share/man/man3/dyn_log.3.gz \
  "$(doc libqzdynlog-dev)")" \
  "$(contents "$(deb libqzdynlog-dev)")"
expect_listing "libqzlib1 files" "$(listing "$lib/libqzlib.so.1 -> libqzlib.so.1.0.0" \
  "$lib/libqzlib.so.1.0.0" "$(doc libqzlib1)")" "$(contents "$(deb libqzlib1)")"
expect_listing "libqzlib-dev files" "$(listing usr/include/qzapi.h \
  "$lib/cmake/qzdynlog/qzdynlogStoreTargets-relwithdebinfo.cmake" \
  "$lib/cmake/qzdynlog/qzdynlogStoreTargets.cmake" "$lib/libqzlib.so -> libqzlib.so.1" \
  "$(doc libqzlib-dev)")" "$(contents "$(deb libqzlib-dev)")"
expect_listing "qzdynlog-tools files" "$(listing usr/bin/qzcfg usr/share/man/man1/qzcfg.1.gz \
  usr/bin/qzlog usr/share/man/man1/qzlog.1.gz usr/share/bash-completion/completions/qzcfg \
  usr/share/bash-completion/completions/qzlog "$(doc qzdynlog-tools)")" \
  "$(contents "$(deb qzdynlog-tools)")"
dpkg-deb -c "$(deb qzdynlog-tools)" | grep -q '^drwxr-xr-x root/root .* \./var/lib/qz/$' ||
  fail "qzdynlog-tools does not make /var/lib/qz (root, 0755)"

# Each ELF file stripped, its debug information (sections and all) in the
# -dbgsym package under its build id.
for package in libqzdynlog1 libqzlib1 qzdynlog-tools; do
  tree=$work/$package
  dpkg-deb -x "$(deb "$package")" "$tree"
  dbgsym=$(deb "$package-dbgsym" ddeb)
  [ -f "$dbgsym" ] || { fail "cpack made no $dbgsym"; continue; }
  dpkg-deb -x "$dbgsym" "$work/$package-dbgsym"
  expected_debug=""
  for elf in $(cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); do
    file -b "$tree/$elf" | grep -q '^ELF' || continue
    file -b "$tree/$elf" | grep -q ', stripped$' || fail "$package: $elf is not stripped"
    id=$(readelf -n "$tree/$elf" | sed -n 's/.*Build ID: *\([0-9a-f]*\)$/\1/p')
    debug=usr/lib/debug/.build-id/$(printf '%s' "$id" | cut -c1-2)/$(printf '%s' "$id" | cut -c3-).debug
    expected_debug="$expected_debug$debug
"
    readelf -S "$work/$package-dbgsym/$debug" 2>/dev/null | grep -q '\.debug_info' ||
      fail "$package-dbgsym: $debug holds no debug information for $elf"
  done
  expect_listing "$package-dbgsym files" "$(printf '%s' "$expected_debug" | LC_ALL=C sort)
usr/share/doc/$package-dbgsym -> $package" "$(contents "$dbgsym")"
  expect_listing "$package-dbgsym Depends" "$package (= $release)" "$(dpkg-deb -f "$dbgsym" Depends)"
done

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for package in $packages; do
  expect_listing "$package Package" "$package" "$(field "$package" Package)"
  expect_listing "$package Version" "$release" "$(field "$package" Version)"
  expect_listing "$package Architecture" "$arch" "$(field "$package" Architecture)"
  field "$package" Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' ||
    fail "$package: Maintainer is not \"Name <address>\": $(field "$package" Maintainer)"
  case $package in
    qzdynlog-tools) multiarch=foreign ;;
    *) multiarch=same ;;
  esac
  expect_listing "$package Multi-Arch" "$multiarch" "$(field "$package" Multi-Arch)"
done
# Each package's description keeps the semicolons its text in
# cmake/Packaging.cmake has (a CMake list would drop them). A package
# declared once for each kind of build (the tools, with the stand-in or the
# device's qzlib) is held to the declaration of its summary line.
awk '/^ *dynlog_deb_package\(/ { sub(/^ *dynlog_deb_package\(/, ""); package = $2; count = 0
    summary = "" }
  package != "" && summary == "" && /"/ { summary = $0; sub(/^[^"]*"/, "", summary)
    sub(/".*$/, "", summary) }
  package != "" { count += gsub(/;/, ";") }
  package != "" && /\)$/ { print package "\t" count "\t" summary; package = "" }' \
  "$root/cmake/Packaging.cmake" >"$work/semicolons"
while IFS="$(printf '\t')" read -r package count summary; do
  [ -f "$(deb "$package")" ] || continue
  [ "$(field "$package" Description | head -n 1)" = "$summary" ] || continue
  echo "$package" >>"$work/described"
  got=$(field "$package" Description | tr -cd ';' | wc -c)
  [ "$got" -eq "$count" ] ||
    fail "$package: $got semicolons in its Description, $count in cmake/Packaging.cmake" \
      "$(field "$package" Description)"
done <"$work/semicolons"
for package in $(cut -f1 "$work/semicolons" | sort -u); do
  [ -f "$(deb "$package")" ] || continue
  grep -qx "$package" "$work/described" 2>/dev/null ||
    fail "$package: its summary is none of those cmake/Packaging.cmake declares" \
      "$(field "$package" Description | head -n 1)"
done
# depends <package> <dependency>...: Depends of <package> names each.
depends() {
  package=$1
  shift
  for dependency in "$@"; do
    field "$package" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$dependency" ||
      fail "$package does not depend on $dependency: $(field "$package" Depends)"
  done
}
depends libqzdynlog1 "libqzlib1 | qzlib-abi-1"
depends libqzdynlog-dev "libqzdynlog1 (= $release)" "libqzlib-dev (= $release)"
depends libqzlib-dev "libqzlib1 (= $release)"
depends qzdynlog-tools "libqzlib1 (= $release)" "libqzdynlog1 (= $release)"
expect_listing "libqzlib1 Provides" "qzlib-abi-1" "$(field libqzlib1 Provides)"
field libqzdynlog1 Depends | grep -q 'libc6' || fail "libqzdynlog1: no libc6 from dpkg-shlibdeps"
field qzdynlog-tools Depends | grep -q 'libsqlite3' ||
  fail "qzdynlog-tools: no libsqlite3 from dpkg-shlibdeps"

for package in libqzdynlog1 libqzlib1; do
  expect_listing "$package control members" "$(listing control md5sums shlibs triggers)" \
    "$(members "$(deb "$package")")"
  expect_listing "$package triggers" "activate-noawait ldconfig" \
    "$(dpkg-deb -I "$(deb "$package")" triggers)"
done
expect_listing "libqzdynlog1 shlibs" "libqzdynlog 1 libqzdynlog1 (>= $release)" \
  "$(dpkg-deb -I "$(deb libqzdynlog1)" shlibs)"
expect_listing "libqzlib1 shlibs" "libqzlib 1 libqzlib1 (>= $release)" \
  "$(dpkg-deb -I "$(deb libqzlib1)" shlibs)"
for package in libqzdynlog-dev libqzlib-dev qzdynlog-tools; do
  expect_listing "$package control members" "$(listing control md5sums)" "$(members "$(deb "$package")")"
done
# The pkg-config file finds its prefix from its own folder: /usr, three
# folders up from usr/lib/<triplet>/pkgconfig.
dpkg-deb --fsys-tarfile "$(deb libqzdynlog-dev)" | tar -xOf - "./$lib/pkgconfig/qzdynlog.pc" |
  grep -qx 'prefix=${pcfiledir}/../../..' ||
  fail "qzdynlog.pc of libqzdynlog-dev does not find prefix /usr from its own folder"

for package in $packages; do
  dpkg-deb -x "$(deb "$package")" "$work/all"
done
sh "$here/../install/check_no_build_paths.sh" "$work/all" "$root" "$build" ||
  fail "the packages hold a build machine path"

# lintian, informational tags included. Those that stay, and why:
#   hardening-no-bindnow, hardening-no-fortify-functions: the project's own
#     flags (cmake/BuildFlags.cmake) add neither -z now nor _FORTIFY_SOURCE;
#     a distribution's build adds them through its own flags
#     (dpkg-buildflags), as a device image's build may
#   no-symbols-control-file: the libraries have a shlibs file, which is
#     enough for dpkg-shlibdeps; their exports are fixed by version scripts
#   cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package: a
#     -dbgsym package's documentation is a link to its library's, a package
#     that lintian, checking one package at a time, does not see
explained="hardening-no-bindnow
hardening-no-fortify-functions
no-symbols-control-file
cannot-check-whether-usr-share-doc-symlink-points-to-foreign-package"
lintian_status=0
lintian -I --tag-display-limit 0 "$build"/*_"$release"_"$arch".deb \
  "$build"/*_"$release"_"$arch".ddeb >"$work/lintian.log" 2>&1 || lintian_status=$?
tags=$(grep -E '^[EWIPXO]: ' "$work/lintian.log" || true)
if printf '%s\n' "$tags" | grep -E '^[EW]: ' >"$work/bad"; then
  fail "lintian errors or warnings" "$(cat "$work/bad")"
elif [ "$lintian_status" -ne 0 ]; then
  fail "lintian failed (exit status $lintian_status)" "$(cat "$work/lintian.log")"
fi
printf '%s\n' "$tags" | grep -E '^I: ' | while read -r _ _ tag _; do
  printf '%s\n' "$explained" | grep -qxF "$tag" || echo "$tag"
done >"$work/unexplained"
[ ! -s "$work/unexplained" ] || fail "lintian tags not explained" "$(sort -u "$work/unexplained")"

[ "$failures" -eq 0 ] || {
  echo "check_debs: $failures check(s) failed ($build)" >&2
  exit 1
}
echo "check_debs: $arch packages pass ($(printf '%s\n' "$tags" | grep -c '^I: ') informational tags, all explained)"
