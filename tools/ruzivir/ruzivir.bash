# bash completion for ruzivir
_ruzivir() {
  local cur prev command i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="report list node value section ppat nif profile check define undefine assign unassign rename map help"
  local globals="--site --definitions --nif --ppat --cards --pcm --ports --json --dry-run --quiet --wait --help"
  case $prev in
    --site|--nif) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --html) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --definitions|--ppat|--cards|--pcm|--ports|--to) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --wait) return ;;
    --type) COMPREPLY=($(compgen -W "com card driver all" -- "$cur")); return ;;
  esac
  command=""
  local position=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --site|--definitions|--nif|--ppat|--cards|--pcm|--ports|--wait|--to|--type|--driver|--name|--conn-type|--line-protocol|--html) ((i++)) ;;
      -*) ;;
      *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}; else ((position++)); fi ;;
    esac
  done
  if [[ $cur == -* ]]; then
    local own=""
    case $command in
      list|node) own="--type" ;;
      profile) own="--to --create --replace" ;;
      define) own="--driver --name --conn-type --line-protocol" ;;
      assign) own="--create" ;;
      map) own="--html" ;;
      "") own="--version" ;;
    esac
    # --write only where opening may write
    case $command in
      report|list|node|value|ppat|nif|"") own="$own --write" ;;
    esac
    COMPREPLY=($(compgen -W "$globals $own" -- "$cur"))
    return
  fi
  case $command in
    ""|help) [[ $command == "" || $position -eq 0 ]] && COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    list) [[ $position -eq 0 ]] && COMPREPLY=($(compgen -W "avail defined assigned unassigned card-ports cards" -- "$cur")) ;;
    nif) [[ $position -eq 1 ]] && COMPREPLY=($(compgen -W "com card driver" -- "$cur")) ;;
    section) [[ $position -eq 0 ]] && COMPREPLY=($(compgen -W "definitions pcm ports" -- "$cur") $(compgen -f -- "$cur")) ;;
    profile)
      if [[ $position -eq 0 ]]; then
        COMPREPLY=($(compgen -W "sections keys get set remove-section copy rename" -- "$cur"))
      elif [[ $position -eq 1 ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      fi ;;
  esac
}
complete -F _ruzivir ruzivir
