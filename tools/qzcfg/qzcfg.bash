# SPDX-License-Identifier: MIT
# Bash completion of qzcfg: options, commands, modules, the settings of
# "log MODULE", level keywords, on/off, tables, fields, types and groups. Installed
# as share/bash-completion/completions/qzcfg; a test checks its lists against
# the tool's own help.

_qzcfg_modules="Mov Kel Pir Nork Telv Hextoll Ji"
_qzcfg_suffixes="ConfigurationApply LogLevel LogToConsole LogToFile LogFileName"
_qzcfg_keywords="LOG_SILENT LOG_DEBUG LOG_INFO LOG_WARNING LOG_ERROR"
_qzcfg_commands="create init get set unset list log check"
_qzcfg_settings="level console file name apply"
_qzcfg_options="--store --force --group --exec --verbose --json --help --version --"

_qzcfg() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --store) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --exec) return ;;
    --group) mapfile -t COMPREPLY < <(compgen -g -- "$cur"); return ;;
  esac
  # The words before the cursor that are not options: the command and its
  # arguments so far.
  local words=() i word ended=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [ "$ended" -eq 0 ]; then
      case $word in
        --) ended=1; continue ;;
        --store | --exec | --group) i=$((i + 1)); continue ;;
        -?*) continue ;;
      esac
    fi
    words+=("$word")
  done
  if [ "$ended" -eq 0 ] && [ "${cur:0:1}" = - ]; then
    mapfile -t COMPREPLY < <(compgen -W "$_qzcfg_options -v -h" -- "$cur")
    return
  fi
  local choices= n=${#words[@]}
  if [ "$n" -eq 0 ]; then
    choices=$_qzcfg_commands
  else
    local fields= m s
    for m in $_qzcfg_modules; do
      for s in $_qzcfg_suffixes; do fields="$fields $m$s"; done
    done
    case ${words[0]}:$n in
      get:1 | set:1 | unset:1 | list:1) choices=tavLogCfg ;;
      get:2 | set:2 | unset:2) choices=0 ;;
      get:3 | set:3 | unset:3) choices=$fields ;;
      set:4) choices="bool enum ascii" ;;
      set:5)
        case ${words[4]} in
          bool) choices="true false on off" ;;
          enum) choices=$_qzcfg_keywords ;;
        esac
        ;;
      log:1) choices=$_qzcfg_modules ;;
      log:*)
        if [ $((n % 2)) -eq 0 ]; then
          choices=$_qzcfg_settings
        else
          case ${words[n - 1]} in
            level) choices=$_qzcfg_keywords ;;
            console | file | apply) choices="on off" ;;
            name) choices=default; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
          esac
        fi
        ;;
    esac
  fi
  local more=()
  [ -n "$choices" ] && mapfile -t more < <(compgen -W "$choices" -- "$cur")
  COMPREPLY+=("${more[@]}")
}
complete -F _qzcfg qzcfg
