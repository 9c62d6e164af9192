#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks formatting (clang-format) of every C and C++ source, that every
# build script configures through a preset that makes warnings errors, and
# runs clang-tidy over the library, the store and the tools. clang-tidy
# reads the compile commands of the native build folder
# (DYNLOG_NATIVE_BUILD_DIR, default build-native, as scripts/test-native.sh
# leaves it); a folder without compile_commands.json is configured first
# (cmake --preset native, nothing built). Needs clang-format, clang-tidy
# and python3 (scripts/install-deps.sh native) and says which is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_NATIVE_BUILD_DIR:-$root/build-native}
cd "$root"

missing=()
for tool in clang-format clang-tidy python3 cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "lint: ${missing[*]} not found (scripts/install-deps.sh native installs them)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no compile_commands.json in $build: configuring it (cmake --preset native)"
  log=$(mktemp)
  if ! cmake -S "$root" --preset native -B "$build" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "lint: configuring $build failed (above); clang-tidy needs its compile_commands.json" >&2
    exit 2
  fi
  rm -f "$log"
fi

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "lint: formatting ok (${#sources[@]} files)"

# Every script configures its builds of the project through a preset of
# CMakePresets.json (the recipe builds of test-recipe-build.sh, which run
# offline with the recipes' own flags, aside), and every preset makes
# warnings errors.
for script in $(git ls-files 'scripts/*.sh' 'bench/*.sh'); do
  if grep -- 'cmake -S "$\(root\|top\)"' "$script" | grep -v -- '--preset' | grep -qv '"${offline\[@\]}"'; then
    echo "lint: $script configures a build without a preset" >&2
    exit 1
  fi
done
python3 "$root/scripts/presets_werror.py" "$root/CMakePresets.json"
echo "lint: every build script configures through a preset, every preset turns DYNLOG_WERROR on"

mapfile -t tidy < <(git ls-files 'src/*.cpp' 'qzlib/*.cpp' 'tools/*.cpp')
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
printf '%s\n' "${tidy[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet
echo "lint: clang-tidy ok (${#tidy[@]} files)"
