# SPDX-License-Identifier: Apache-2.0
# swinv's own additions to picocli's generated completion above: component
# IDs from the registry (registered ones, or the system's packages after
# --system) where a command or option takes an ID, and list's column names.

# Prints the IDs that the registry named on the line being completed holds.
_swinv_ids() {
  local -a words=("${COMP_WORDS[0]}")
  local i system=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --root | --admindir | --registry) words+=("${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}"); ((i++)) ;;
      --root=* | --admindir=* | --registry=*) words+=("${COMP_WORDS[i]}") ;;
      --system) system=--system ;;
    esac
  done
  "${words[@]}" list $system --tsv --columns id 2>/dev/null
}

_swinv_complete() {
  local curr=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --root | --admindir | --registry) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  local wants_id=""
  case $command:$prev in
    register:--parent | register:--child | register:--requires | register:--dependent) wants_id=yes ;;
    show:--id | unregister:--id) wants_id=yes ;;
    list:--columns)
      # The columns typed so far stay in front of the one being completed;
      # "all" and "help" stand alone.
      local columns="id instance version type unique-name name broken location uninstaller vendor parent arch registry"
      [[ $curr == *,* ]] || columns+=" all help"
      COMPREPLY=($(compgen -P "${curr%"${curr##*,}"}" -W "$columns" -- "${curr##*,}"))
      return 0
      ;;
    show:--instance | show:--version | unregister:--instance | unregister:--version | list:--type | *:--registry) ;;
    show:* | unregister:* | verify:* | graph:* | list:*)
      [[ $curr == -* ]] || wants_id=yes
      ;;
  esac
  if [[ -n $wants_id ]]; then
    COMPREPLY=($(compgen -W "$(_swinv_ids)" -- "$curr"))
    return 0
  fi
  _complete_swinv "$@"
}

complete -F _swinv_complete -o default swinv
