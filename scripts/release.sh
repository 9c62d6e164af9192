#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cuts release VERSION (MAJOR.MINOR.PATCH, above the project's version) on
# the checkout's branch, in two commits:
#
#   1. "Release VERSION": the project's version in CMakeLists.txt (which
#      dyn_log_version.h, the packages and qzcfg --version are made from),
#      and CHANGELOG.md's "## Unreleased" becomes "## VERSION - DATE".
#   2. "Recipes: release VERSION": the Yocto recipe, renamed
#      libqzdynlog_VERSION.bb, gets PV "VERSION" and SRCREV the first
#      commit; Buildroot's LIBQZDYNLOG_VERSION becomes VERSION (its package
#      builds the checkout it belongs to: no hash to pin).
#
# Then the recipes are checked against the release
# (tests/packaging/recipe_config.py release). Refuses uncommitted changes,
# a CHANGELOG.md without an "## Unreleased" section and a version not above
# the project's. Tagging and pushing are left to the caller.
#
#   DYNLOG_RELEASE_DATE  the release's date, YYYY-MM-DD (default: today, UTC)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
die() {
  echo "release: $*" >&2
  exit 1
}
version=${1:-}
if [ $# -ne 1 ] || ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "usage: $0 VERSION     (MAJOR.MINOR.PATCH)" >&2
  exit 2
fi
date=${DYNLOG_RELEASE_DATE:-$(date -u +%F)}
[[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || die "DYNLOG_RELEASE_DATE $date is not YYYY-MM-DD"
current=$(sed -n 's/^project(qzdynlog VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$current" ] || die "no project(qzdynlog VERSION ...) in CMakeLists.txt"
if [ "$version" = "$current" ] ||
  [ "$(printf '%s\n%s\n' "$current" "$version" | sort -V | tail -n 1)" != "$version" ]; then
  die "$version is not above the project's version $current"
fi
[ -z "$(git status --porcelain --untracked-files=no)" ] || die "uncommitted changes: commit or stash them first"
grep -qx '## Unreleased' CHANGELOG.md || die "CHANGELOG.md has no \"## Unreleased\" section to release"

sed -i "s/^project(qzdynlog VERSION $current /project(qzdynlog VERSION $version /" CMakeLists.txt
sed -i "0,/^## Unreleased\$/s//## $version - $date/" CHANGELOG.md
git commit -q -m "Release $version" -- CMakeLists.txt CHANGELOG.md
release=$(git rev-parse HEAD)

layer=packaging/yocto/meta-qzdynlog/recipes-support/libqzdynlog
recipes=("$layer"/libqzdynlog_*.bb)
[ ${#recipes[@]} -eq 1 ] || die "expected one recipe in $layer, found ${recipes[*]}"
recipe=$layer/libqzdynlog_$version.bb
git mv "${recipes[0]}" "$recipe"
sed -i -e "s/^SRCREV = \".*\"\$/SRCREV = \"$release\"/" -e "s/^PV = \".*\"\$/PV = \"$version\"/" "$recipe"
buildroot=packaging/buildroot/package/libqzdynlog/libqzdynlog.mk
sed -i "s/^LIBQZDYNLOG_VERSION = .*/LIBQZDYNLOG_VERSION = $version/" "$buildroot"
git add "$recipe" "$buildroot"
git commit -q -m "Recipes: release $version" -- "${recipes[0]}" "$recipe" "$buildroot"

tests/packaging/recipe_config.py release
echo "release: $version is $(git rev-parse --short "$release"), the recipes pinned to it in $(git rev-parse --short HEAD)"
