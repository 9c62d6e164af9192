#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks scripts/release.sh and the release check of
# tests/packaging/recipe_config.py on a scratch clone of the checkout (its
# own history untouched), with the two files as they are in the checkout:
#
#   - release.sh 99.0.0 makes "Release 99.0.0" (the project's version, the
#     CHANGELOG section with its date) and then the commit that pins the
#     recipes (the recipe renamed, PV, SRCREV, Buildroot's version); the
#     check and the full recipe check pass
#   - a change to the documents after it passes; a change to a source that
#     goes into the packages fails, naming the file; a new release passes
#   - PV with +git, and SRCREV at a commit that is not the release, fail
#   - release.sh refuses a malformed, an equal or a lower version and
#     uncommitted changes, and commits nothing then
#   - the recipe's FILES against a staged tree that lacks them fail
#
#   check_release.sh
#
# Prints each difference and exits 1 if there is any.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/qzrel.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/../install/failures.sh"
export GIT_AUTHOR_NAME=release-check GIT_AUTHOR_EMAIL=release-check@example.org \
  GIT_COMMITTER_NAME=release-check GIT_COMMITTER_EMAIL=release-check@example.org
clone=$work/clone
git clone -q "$root" "$clone"
cp "$root/scripts/release.sh" "$clone/scripts/release.sh"
cp "$root/tests/packaging/recipe_config.py" "$clone/tests/packaging/recipe_config.py"
cd "$clone"
git add scripts/release.sh tests/packaging/recipe_config.py
git diff --cached --quiet || git commit -q -m "The release scripts under test"
layer=packaging/yocto/meta-qzdynlog/recipes-support/libqzdynlog
mk=packaging/buildroot/package/libqzdynlog/libqzdynlog.mk
# The check's verdict: "pass", or its messages.
verdict() {
  if tests/packaging/recipe_config.py release 2>"$work/check.log"; then
    echo pass
  else
    cat "$work/check.log"
  fi
}
# commit_change FILE TEXT: appends TEXT to FILE and commits it.
commit_change() {
  printf '%s\n' "$2" >>"$1"
  git commit -q -m "Change $1" -- "$1"
}
grep -q '^## Unreleased$' CHANGELOG.md || commit_change CHANGELOG.md '## Unreleased'

DYNLOG_RELEASE_DATE=2030-01-02 scripts/release.sh 99.0.0 >"$work/release.log" 2>&1 ||
  fail "release.sh 99.0.0 failed" "$(cat "$work/release.log")"
release=$(git rev-parse HEAD~1)
expect_listing "the release commit" "Release 99.0.0" "$(git log -1 --format=%s HEAD~1)"
expect_listing "the release's files" "$(printf 'CHANGELOG.md\nCMakeLists.txt')" \
  "$(git diff --name-only HEAD~2 HEAD~1)"
grep -q '^project(qzdynlog VERSION 99.0.0 ' CMakeLists.txt || fail "CMakeLists.txt is not version 99.0.0"
grep -q '^## Unreleased$' CHANGELOG.md && fail "CHANGELOG.md still has an Unreleased section"
grep -q '^## 99.0.0 - 2030-01-02$' CHANGELOG.md || fail "CHANGELOG.md has no section 99.0.0 - 2030-01-02"
expect_listing "the pinning commit" "Recipes: release 99.0.0" "$(git log -1 --format=%s)"
[ -f "$layer/libqzdynlog_99.0.0.bb" ] || fail "no recipe libqzdynlog_99.0.0.bb"
expect_listing "the recipes" "$(printf 'SRCREV = "%s"\nPV = "99.0.0"' "$release")" \
  "$(grep -h '^SRCREV =\|^PV =' "$layer"/*.bb)"
expect_listing "Buildroot's version" "LIBQZDYNLOG_VERSION = 99.0.0" "$(grep '^LIBQZDYNLOG_VERSION' "$mk")"
expect_listing "the check after the release" pass "$(verdict)"
tests/packaging/recipe_config.py check 2>"$work/check.log" ||
  fail "the full recipe check after the release" "$(cat "$work/check.log")"

commit_change README.md "A line of the documents."
expect_listing "the check after a change to the documents" pass "$(verdict)"
commit_change src/CMakeLists.txt "# A change after the release."
verdict | grep -q "sources changed after SRCREV $(git rev-parse --short=7 "$release") while PV still names release 99.0.0: src/CMakeLists.txt; cut a release" ||
  fail "a source changed after the release: no such failure" "$(verdict)"
sed -i '0,/^## /s//## Unreleased\n\n- A change after the release.\n\n## /' CHANGELOG.md
git commit -q -m "CHANGELOG: a change after the release" -- CHANGELOG.md
DYNLOG_RELEASE_DATE=2030-02-03 scripts/release.sh 99.0.1 >"$work/release.log" 2>&1 ||
  fail "release.sh 99.0.1 failed" "$(cat "$work/release.log")"
expect_listing "the check after the next release" pass "$(verdict)"
recipe=$layer/libqzdynlog_99.0.1.bb

sed -i 's/^PV = .*/PV = "99.0.1+git"/' "$recipe"
verdict | grep -q 'PV 99.0.1+git: the recipe of release 99.0.1, pinned to its commit, gives PV "99.0.1"' ||
  fail "PV 99.0.1+git: no such failure" "$(verdict)"
git checkout -q -- "$recipe"
sed -i "s/^SRCREV = .*/SRCREV = \"$release\"/" "$recipe"
verdict | grep -q "SRCREV $(git rev-parse --short=7 "$release") is version 99.0.0, not the release 99.0.1" ||
  fail "SRCREV of an earlier release: no such failure" "$(verdict)"
git checkout -q -- "$recipe"
sed -i "s/^SRCREV = .*/SRCREV = \"$(git rev-parse HEAD~3)\"/" "$recipe"
verdict | grep -q 'is "Change src/CMakeLists.txt", not the commit "Release 99.0.1"' ||
  fail "SRCREV of a commit that is no release: no such failure" "$(verdict)"
git checkout -q -- "$recipe"

head=$(git rev-parse HEAD)
for version in 99.1 99.0.1 98.0.0; do
  scripts/release.sh "$version" >"$work/release.log" 2>&1 && fail "release.sh $version did not refuse"
done
printf 'x\n' >>src/CMakeLists.txt
scripts/release.sh 99.0.2 >"$work/release.log" 2>&1 && fail "release.sh with uncommitted changes did not refuse"
grep -q 'uncommitted changes' "$work/release.log" || fail "release.sh did not say why it refused" "$(cat "$work/release.log")"
git checkout -q -- src/CMakeLists.txt
expect_listing "the commit after the refusals" "$head" "$(git rev-parse HEAD)"

mkdir -p "$work/stage/usr/bin"
: >"$work/stage/usr/bin/qzcfg"
tests/packaging/recipe_config.py files "$work/stage" 2>"$work/files.log" &&
  fail "a staged tree without the recipe's files passed"
grep -q 'names /usr/share/man/man1/qzcfg.1, which the build at SRCREV does not install' "$work/files.log" ||
  fail "the missing qzcfg.1 not named" "$(cat "$work/files.log")"
grep -q 'names /usr/bin/qzcfg,' "$work/files.log" && fail "the staged qzcfg named as missing"

[ "$failures" -eq 0 ] || {
  echo "check_release: $failures check(s) failed" >&2
  exit 1
}
echo "check_release: release.sh and the release check pass on a scratch clone"
