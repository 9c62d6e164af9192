# SPDX-License-Identifier: MIT
# Bash completion of qzlog: its options, the modules after -m and the level
# keywords after -l (as qzcfg offers them). Installed as
# share/bash-completion/completions/qzlog; a test checks its lists against
# the tool's own help.

_qzlog_modules="Mov Kel Pir Nork Telv Hextoll Ji"
_qzlog_levels="LOG_DEBUG LOG_INFO LOG_WARNING LOG_ERROR"
_qzlog_options="--module --exec --level --source --help --version --"

_qzlog() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # After --, every word is the message.
  for ((i = 1; i < COMP_CWORD; i++)); do [ "${COMP_WORDS[i]}" = -- ] && return; done
  local choices=
  case $prev in
    -m | --module) choices=$_qzlog_modules ;;
    -l | --level) choices=$_qzlog_levels ;;
    -e | --exec | -s | --source) return ;;
    *) [ "${cur:0:1}" = - ] && choices="$_qzlog_options -m -e -l -s -h -V" ;;
  esac
  [ -n "$choices" ] && mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
}
complete -F _qzlog qzlog
