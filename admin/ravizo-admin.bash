# bash completion for ravizo-admin
_ravizo_admin() {
    # Plain COMP_WORDS, so it works without the bash-completion helpers too.
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local -a words=("${COMP_WORDS[@]}")
    local cword=$COMP_CWORD

    local commands="accounts passwd delete cleanup usage check"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --settings | --engine-user) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ $prev == --settings ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    if [[ $prev == --engine-user ]]; then
        COMPREPLY=($(compgen -u -- "$cur"))
        return
    fi
    case $command in
        "") COMPREPLY=($(compgen -W "$commands --settings --engine-user --help" -- "$cur")) ;;
        accounts) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
        passwd) COMPREPLY=($(compgen -W "--stdin --help" -- "$cur")) ;;
        delete) COMPREPLY=($(compgen -W "--yes --help" -- "$cur")) ;;
        cleanup) COMPREPLY=($(compgen -W "--dry-run --help" -- "$cur")) ;;
        usage) COMPREPLY=($(compgen -W "--csv --help" -- "$cur")) ;;
        check) COMPREPLY=($(compgen -W "--repair --help" -- "$cur")) ;;
    esac
} &&
    complete -F _ravizo_admin ravizo-admin
