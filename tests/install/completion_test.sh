#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion, through bash itself: the script registers _tovik for tovik, the first
# argument completes file names as tovik finds them (in any case, the DOS form first), the second
# the dates in the named log's tail, newest first, then today's and yesterday's, and a third word
# nothing; the log is found as tovik finds it, and nothing from the command line or the log is
# ever run. Each completion runs in a fresh bash at a fixed time under libfaketime,
# once alone and once after bash-completion's own functions when those are installed; names with
# blanks and quotes, and directories, also through readline on a pseudo-terminal, as bash's own
# file completion completes them.
set -eu
source=$(cd "$1" && pwd)
script="$source/completion/tovik"
command -v faketime >/dev/null || { echo "faketime is not installed"; exit 77; }
# A scratch directory whose path tovik can name: every component of at most 8.3 characters.
scratch=$(mktemp -d /tmp/tvk.XXX)
# What the fixed-time runs write to standard error, kept outside the scratch directory, whose
# file names the completion offers.
errors=$(mktemp /tmp/tvk-errors.XXX)
trap 'rm -rf "$scratch" "$errors"' EXIT
failures=0

crlf() { printf '%s\r\n' "$@"; }

mkdir -p "$scratch/logs" "$scratch/mixed" "$scratch/home"
cd "$scratch"
crlf 'ANN LEE   02-14-92 18:51' 'BOB BROWN 02-15-92 15:05' 'LEO PARK  02-14-92 22:24' >logs/Callers.log
crlf 'UPPER     03-03-93' >CALLERS.LOG
crlf 'LOWER     04-04-94' >callers.log
crlf 'FIRST     05-05-95' >mixed/Bbs.log
crlf 'SECOND    06-06-96' >mixed/bBS.LOG
crlf 'THIRD     06-07-96' >mixed/BOARD.LOG
crlf 'LONG      07-07-97' >mixed/longname.xyz
crlf 'DEVICE    08-08-98' >nul.log
crlf 'SPACE     09-09-99' >'my log.txt'
crlf 'NAMED     10-10-90' >'$(id)'
mkdir -p "$scratch/bbs-logs-archive"
crlf 'LONG NAME 12-12-92' >"$scratch/bbs-logs-archive/Callers-2026.12.log"
mkdir "$scratch/ébbs"
crlf 'ACCENT    11-11-91' >"$scratch/ébbs/Callers.log"
# Years 80 to 99 are the 1900s, 00 to 79 the 2000s; repeats and tokens that are no date
# (13-01-92, 555-12-12, 102-14-92, 02-14-923) are left out; yesterday, in the log, comes once.
crlf '01-01-80 12-31-79 06-15-99' 'A 01-01-00 06-15-99 12-31-79' 'B 13-01-92 555-12-12 102-14-92 02-14-923' \
    'C 02-29-92 $(touch ran-from-log) `touch ran-from-log`; touch ran-from-log' >years.log
# A log longer than the tail that is read: the date of its first line lies before the tail, and
# the line cut by the tail's start would show 07-04-26 out of 107-04-26.
{
    crlf 'OLD       01-01-91' 'CUT 107-04-26 B'
    for ((line = 0; line < 5459; line++)); do crlf 'F 05-05-95'; done
    crlf 'PPPPPPPPPPPPPP'
} >big.log
[ "$(tail -c 65536 big.log | head -c 8)" = 07-04-26 ] || { echo "big.log is not laid out as meant"; exit 1; }

bash_completion=/usr/share/bash-completion/bash_completion
setups=(alone)
[ -r "$bash_completion" ] && setups+=(bash-completion)

# The replies, one a line, to a command line completed with the cursor at its end (or at the
# given point), in a bash started at the given time and zone.
complete_at() {
    local setup=$1 when=$2 zone=$3 line=$4 point=${5:-${#4}}
    local attempt replies
    # The faketime command gives up when a semaphore named after its process number was left
    # behind by an earlier process that a signal ended; another attempt has another number.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        replies=$(complete_once "$setup" "$when" "$zone" "$line" "$point" 2>"$errors") || true
        grep -q 'sem_open' "$errors" || break
    done
    cat "$errors" >&2
    printf '%s\n' "$replies"
}

complete_once() {
    local setup=$1 when=$2 zone=$3 line=$4 point=$5
    TZ=$zone faketime "$when" bash -c '
        set -u
        [ "$1" = alone ] || . "$2" 2>/dev/null
        . "$3"
        COMP_LINE=$4
        COMP_POINT=$5
        read -ra COMP_WORDS <<<"${COMP_LINE:0:COMP_POINT}"
        case ${COMP_LINE:0:COMP_POINT} in *" ") COMP_WORDS+=("") ;; esac
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tovik
        printf "%s\n" "${COMPREPLY[@]}"
        # Nothing of the completion stays behind in the shell but its functions.
        shopt -q nullglob && echo "nullglob left set"
        shopt -q dotglob && echo "dotglob left set"
        declare -p _tovik_words offered dates 2>/dev/null && echo "variables left behind"
        [ "$LC_ALL" = C.UTF-8 ] || echo "LC_ALL left as $LC_ALL"
    ' completion "$setup" "$bash_completion" "$script" "$line" "$point" </dev/null
}

expect() {
    local line=$1 expected=$2 when=${3:-1992-03-01 10:00:00} zone=${4:-UTC} point=${5:-}
    local setup replies
    for setup in "${setups[@]}"; do
        replies=$(LC_ALL=C.UTF-8 HOME="$scratch/home" complete_at "$setup" "$when" "$zone" "$line" ${point:+"$point"} |
            paste -sd ' ' -)
        if [ "$replies" != "$expected" ]; then
            echo "FAIL ($setup, $when $zone): '$line'"
            echo "  offered:  $replies"
            echo "  expected: $expected"
            failures=$((failures + 1))
        fi
    done
}

registered=$(bash -c '. "$1"; complete -p tovik' completion "$script")
[ "$registered" = "complete -F _tovik tovik" ] || { echo "FAIL: complete -p tovik: $registered"; failures=$((failures + 1)); }

today='03-01-92 02-29-92'
# The first argument: file names as tovik finds them, in any case of a to z, those in the DOS form
# first, a directory's with its slash; or the two options.
expect 'tovik c' 'CALLERS.LOG callers.log'
expect 'tovik C' 'CALLERS.LOG callers.log'
expect 'tovik callers.l' 'CALLERS.LOG callers.log'
expect 'tovik CALLERS.LOG' 'CALLERS.LOG callers.log'
# A directory that readline finds as written gets its slash from readline (-o filenames).
expect 'tovik log' 'logs'
expect 'tovik --' '--help --version'
expect 'tovik -' '-h --help -V --version'
expect 'tovik -V' '-V'
expect 'tovik --v' '--version'
expect 'tovik logs/' 'logs/Callers.log'
expect 'tovik LOGS/C' 'LOGS/Callers.log'
expect 'tovik mixed/b' 'mixed/BOARD.LOG mixed/Bbs.log mixed/bBS.LOG'
expect 'tovik MIXED/BB' 'MIXED/Bbs.log MIXED/bBS.LOG'
expect 'tovik BBS-LOGS-ARCHIVE/c' 'BBS-LOGS-ARCHIVE/Callers-2026.12.log'
expect 'tovik C:logs/c' 'C:logs/Callers.log'
expect 'tovik nosuch/c' ''
expect 'tovik my' 'my log.txt'
expect 'tovik mixed/l' 'mixed/longname.xyz'
expect 'tovik x' ''
# The second: the log's dates newest first, then today and yesterday; what is typed narrows them.
expect 'tovik logs/Callers.log ' "02-15-92 02-14-92 $today"
expect 'tovik logs/Callers.log 02-14' '02-14-92'
expect 'tovik logs/Callers.log 03' '03-01-92'
expect 'tovik logs/Callers.log 9' ''
expect 'tovik years.log ' '12-31-79 01-01-00 06-15-99 02-29-92 01-01-80 03-01-92'
expect 'tovik big.log ' "05-05-95 $today"
expect 'tovik nosuch.log ' "$today"
# Yesterday is the day before even after a day of 23 hours.
expect 'tovik nosuch.log ' '03-09-26 03-08-26' '2026-03-09 00:30:00' America/New_York
expect 'tovik nosuch.log ' '01-01-00 12-31-99' '2000-01-01 00:00:00' UTC
# The log found as tovik finds it: capitals first, else the first name in byte order that differs
# only in case; components cut to 8.3; C: alone; NUL is a device; the name is every word before the
# date, quoted or not; ~ is the home directory.
expect 'tovik callers.log ' "03-03-93 $today"
expect 'tovik Callers.Log ' "03-03-93 $today"
expect 'tovik LOGS/CALLERS.LOG ' "02-15-92 02-14-92 $today"
expect "tovik 'logs\\callers.log' " "02-15-92 02-14-92 $today"
expect 'tovik C:logs/callers.log ' "02-15-92 02-14-92 $today"
expect 'tovik d:logs/callers.log ' "$today"
expect 'tovik mixed/bbs.log ' "05-05-95 $today"
expect 'tovik mixed/longnamexyz ' "07-07-97 $today"
expect 'tovik mixed/longname.xyzw ' "07-07-97 $today"
expect 'tovik nul.log ' "$today"
expect 'tovik ébbs/callers.log ' "11-11-91 $today"
expect 'tovik ÉBBS/callers.log ' "$today"
expect "tovik 'my log.txt' " "09-09-99 $today"
# A name beyond 8.3, found as written when its prepared form finds nothing: the case of each
# component need not agree.
expect 'tovik bbs-logs-archive/callers-2026.12.log ' "12-12-92 $today"
expect 'tovik BBS-LOGS-ARCHIVE\\Callers-2026.12.LOG ' "12-12-92 $today"
expect 'tovik "my log.txt" 0' "09-09-99 $today"
expect 'tovik my\ log.txt ' "09-09-99 $today"
# A third word is past the date: nothing, whatever the words before it.
expect 'tovik my log.txt ' ''
expect 'tovik logs/Callers.log 02-14-92 ' ''
expect 'tovik logs/Callers.log 02-14-92 0' ''
expect 'tovik years.log 02-14-92 A' ''
expect 'tovik nosuch/../logs/callers.log ' "02-15-92 02-14-92 $today"
cp logs/Callers.log home/
expect 'tovik ~/callers.log ' "02-15-92 02-14-92 $today"
expect 'tovik logs/callers.log 02-1 more' '02-15-92 02-14-92' '' UTC 27
# Text from the command line and the log is a name and bytes, never a command.
expect "tovik '\$(id)' " "10-10-90 $today"
expect 'tovik $(touch ran-from-line) ' ''
expect "tovik '\$(touch ran-from-line)' " "$today"
expect 'tovik $(touch' ''
expect 'tovik "`touch ran-from-line`" ' "$today"
expect 'tovik years.log $(touch ran-from-line)' ''
if ls ran-from-* >/dev/null 2>&1 || ls home/ran-from-* >/dev/null 2>&1; then
    echo "FAIL: text from the command line or the log was run"
    failures=$((failures + 1))
fi

# Through readline itself, in an interactive bash on a pseudo-terminal (script): keys typed, Tabs
# among them, then Return; the command, a function, prints the arguments it got. Names with blanks
# and quotes come out as bash's own file completion makes them (the same keys after a command that
# has no completion of its own, in the setup without bash-completion), and a directory gets one
# slash, with its quote left as bash leaves it.
mkdir -p "$scratch/typed/node 2 logs" "$scratch/typed/it's here" "$scratch/typed/dirs/sub"
crlf 'NODE TWO  02-14-92' >"$scratch/typed/node 2 logs/CALLERS.LOG"
crlf 'QUOTE     02-14-92' >"$scratch/typed/it's here/CALLERS.LOG"
crlf 'DEEP      02-14-92' >"$scratch/typed/dirs/sub/CALLERS.LOG"
typed() {
    local setup=$1 command=$2 keys=$3 rc="$scratch/home/rc"
    {
        echo 'stty cols 200 rows 24 2>/dev/null'
        echo "PS1='\$ '"
        [ "$setup" = alone ] || echo ". '$bash_completion' 2>/dev/null"
        echo ". '$script'"
        echo "tovik() { printf '<%s>' \"\$@\"; echo; }"
        echo "files() { printf '<%s>' \"\$@\"; echo; }"
    } >"$rc"
    # The keys wait for the prompt, so that readline, not the terminal's line mode, reads them.
    { sleep 0.5; printf '%s %s\n' "$command" "$keys"; sleep 0.5; printf 'exit\n'; sleep 0.2; } |
        (cd "$scratch/typed" && HOME="$scratch/home" INPUTRC=/dev/null TERM=dumb LC_ALL=C.UTF-8 \
            timeout 20 script -q -c "bash --noprofile --rcfile '$rc' -i" /dev/null) |
        tr -d '\r' | grep '^<' | tail -n 1
}
tab=$(printf '\t')
while IFS='|' read -r keys expected; do
    keys=${keys//TAB/$tab}
    for setup in "${setups[@]}"; do
        got=$(typed "$setup" tovik "$keys")
        [ "$got" = "$expected" ] || {
            echo "FAIL ($setup, through readline): '$keys' gave '$got', not '$expected'"
            failures=$((failures + 1))
        }
    done
    own=$(typed alone files "$keys")
    [ "$own" = "$expected" ] || {
        echo "FAIL (bash's own file completion): '$keys' gave '$own', not '$expected'"
        failures=$((failures + 1))
    }
done <<'TABLE'
"node 2TABCTAB|<node 2 logs/CALLERS.LOG>
'node 2TABCTAB|<node 2 logs/CALLERS.LOG>
node\ 2TABCTAB|<node 2 logs/CALLERS.LOG>
noTABCTAB|<node 2 logs/CALLERS.LOG>
"node 2 logs/TAB|<node 2 logs/CALLERS.LOG>
itTABCTAB|<it's here/CALLERS.LOG>
"it'TABCTAB|<it's here/CALLERS.LOG>
diTABsTABCTAB|<dirs/sub/CALLERS.LOG>
diTAB|<dirs/>
TABLE

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
