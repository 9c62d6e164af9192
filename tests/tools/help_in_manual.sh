#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that a tool's manual page (qzcfg's, qzlog's) and its --help give
# the same forms of use, the same options and the same commands with the
# same arguments: each form of the help's "Usage:" and each command line of
# its "Commands:" list begins a line of the rendered page, the options the
# help's option lines ("  -h, --help ...") name are those of the page's
# option list (.It Fl ...), and the page's command list (.It Cm NAME) names
# no command the help leaves out.
#   help_in_manual.sh MANUAL [EMULATOR] TOOL
# Exits 77 (skipped) when mandoc, which renders the page, is not installed.
set -eu
manual=$1
shift
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed: $manual is not compared with --help" >&2
  exit 77
fi
help=$("$@" --help)
backspace=$(printf '\b')
rendered=$(mandoc -T ascii -O width=200 "$manual" | LC_ALL=C sed "s/.$backspace//g; s/^ *//")

# "Usage: qzcfg ..." and the lines under it, up to the first blank line.
usage_forms=$(printf '%s\n' "$help" | sed -n '/^Usage: /,/^$/{s/^Usage: //; s/^ *//; /./p;}')
# "  NAME ARGUMENTS   description" under "Commands:": NAME ARGUMENTS.
command_lines=$(printf '%s\n' "$help" |
  sed -n '/^Commands:$/,/^$/{/^  [^ ]/{s/^  //; s/  .*//; p;};}')

status=0
printf '%s\n' "$usage_forms" "$command_lines" | {
  while IFS= read -r form; do
    if ! printf '%s\n' "$rendered" | awk -v form="$form" '
        $0 == form || index($0, form " ") == 1 { found = 1 } END { exit !found }'; then
      echo "not in $manual: $form" >&2
      status=1
    fi
  done
  exit "$status"
} || status=1

# The options: each "-x" or "--name" that begins an option line of the help,
# and each "Fl x" of the page's ".It Fl" lines.
help_options=$(printf '%s\n' "$help" |
  awk '/^  -/ { for (i = 1; i <= NF; i++) { w = $i; sub(/,$/, "", w);
    if (w !~ /^-/) break; print w } }' | LC_ALL=C sort -u)
manual_options=$(sed -n 's/^\.It Fl //p' "$manual" |
  awk '{ for (i = 1; i <= NF; i++) if (i == 1 || $(i - 1) == "Fl") print "-" $i }' |
  LC_ALL=C sort -u)
if [ "$help_options" != "$manual_options" ]; then
  printf '%s and --help name other options:\n--help: %s\npage: %s\n' "$manual" \
    "$(echo $help_options)" "$(echo $manual_options)" >&2
  status=1
fi

help_commands=$(printf '%s\n' "$command_lines" | sed 's/ .*//')
for name in $(sed -n 's/^\.It Cm \([^ ]*\).*/\1/p' "$manual"); do
  if ! printf '%s\n' "$help_commands" | grep -qxF "$name"; then
    echo "$manual lists a command that qzcfg --help does not: $name" >&2
    status=1
  fi
done
exit "$status"
