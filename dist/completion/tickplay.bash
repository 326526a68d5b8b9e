# Bash completion for tickplay, tickplay-render, tickplay-pack and tickplay-songc: their options,
# the words an option's value may be, and file names everywhere else. Installed once per program
# name, so bash-completion finds it for whichever is typed first. The option lists follow each
# program's --help (tests/install_test.cpp compares them).

_tickplay_options() {
    case "$1" in
        tickplay) echo "-w --wav -s --subsong -l --loops --start --shuffle --repeat -d --device --mute --solo --gain --pattern -q --quiet
                        -i --info --no-config -h --help -V --version" ;;
        tickplay-render) echo "--raw -b --blocks -s --subsong -l --loops --start --length -f --fade --mute --solo
                               -q --quiet -h --help -V --version -o --output --force -j --jobs --format --bitrate
                               --rate --gain --loudness --normalize --stems --mix --info --json --trace" ;;
        tickplay-pack) echo "--player --banner -h --help -V --version" ;;
        tickplay-songc) echo "-h --help -V --version" ;;
    esac
}

# Words a value may be, for the options that take one of a few; empty for the others.
_tickplay_values() {
    case "$1" in
        -d | --device) echo "auto alsa silent fast" ;;  # tickplay's outputs on Linux
        --format) echo "wav raw flac opus mp3" ;;       # tickplay-render's formats on Linux
    esac
}

_tickplay_complete() {
    local program="${1##*/}" cur="${COMP_WORDS[COMP_CWORD]}" prev=""
    ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    # --device=fa: bash splits the word at '=', so the option is the word before it.
    if [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev="${COMP_WORDS[COMP_CWORD - 2]}"
    elif [[ $cur == "=" ]]; then
        prev="${COMP_WORDS[COMP_CWORD - 1]}" cur=""
    fi
    COMPREPLY=()
    local values
    values="$(_tickplay_values "$prev")"
    if [[ -n $values ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
        return
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_tickplay_options "$program")" -- "$cur")
        return
    fi
    # Anything else is a file name: bash's own completion (complete -o default) takes over.
}

complete -o default -F _tickplay_complete tickplay tickplay-render tickplay-pack tickplay-songc
