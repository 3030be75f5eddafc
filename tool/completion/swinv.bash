# bash completion for swinv                                -*- shell-script -*-
# Hand-written; the build replaces it with one generated from the tool's
# command definitions once the tool has them.

_swinv()
{
    local cur prev words cword
    _init_completion || return

    local commands="status list show register unregister convert help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --root) ((i++)) ;;
            --root=* | -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --root | --location)
            _filedir -d
            return
            ;;
        --uninstaller)
            _filedir
            return
            ;;
        --type)
            COMPREPLY=($(compgen -W "product feature component" -- "$cur"))
            return
            ;;
        --id | --instance | --version | --unique-name | --name | --vendor | \
            --parent | --child | --requires | --dependent | --compatible | --data)
            return
            ;;
    esac

    case $command in
        "")
            COMPREPLY=($(compgen -W "--root --help $commands" -- "$cur"))
            ;;
        list)
            COMPREPLY=($(compgen -W "--system --progress" -- "$cur"))
            ;;
        show)
            COMPREPLY=($(compgen -W "--instance --version" -- "$cur"))
            ;;
        register)
            COMPREPLY=($(compgen -W "--id --instance --version --unique-name
                --name --type --location --uninstaller --vendor --parent
                --child --requires --dependent --compatible --data" -- "$cur"))
            ;;
        unregister)
            COMPREPLY=($(compgen -W "--id --instance --version" -- "$cur"))
            ;;
        convert)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--progress" -- "$cur"))
            else
                _filedir
            fi
            ;;
    esac
} &&
    complete -F _swinv swinv

# ex: filetype=sh
