# SPDX-License-Identifier: MIT
# Counting failed checks in the install and package scripts (sourced):
#   fail WHAT [DETAIL...]              prints FAIL: WHAT and the details
#   expect_listing WHAT EXPECTED GOT   fails when the two texts differ
# $failures holds the count.
failures=0
fail() {
  printf 'FAIL: %s\n' "$1" >&2
  shift
  [ $# -eq 0 ] || printf '  %s\n' "$@" >&2
  failures=$((failures + 1))
}
expect_listing() {
  what=$1 expected=$2 got=$3
  if [ "$got" != "$expected" ]; then
    fail "$what differs" "expected:" "$expected" "got:" "$got"
  fi
}
