#!/usr/bin/env bash
# A private X session, as the process-level tests use: Xvfb on a free
# display, openbox, and trayer as the system tray host.
#
#   bash tests/support/xsession.sh start DIR [--screen 1600x1000] [--no-tray]
#       starts the session in the background, keeps its PIDs in DIR and
#       prints DISPLAY=:N
#   bash tests/support/xsession.sh stop DIR
#       stops what "start DIR" started, by PID
#   bash tests/support/xsession.sh shot DIR FILE
#       the whole screen of that session into FILE (PNG by the suffix)
#   bash tests/support/xsession.sh run [--screen WxH] [--no-tray]
#        [--shot FILE [--after SECONDS]] -- PROGRAM [ARGS...]
#       runs PROGRAM in a session of its own; with --shot takes the picture
#       after SECONDS (default 3) and stops the program, else waits for it.
#       The session ends with the command.
set -euo pipefail

usage() { sed -n '2,18p' "$0" >&2; exit 2; }

# start_session DIR SCREEN TRAY: PIDs to DIR/pids, display to DIR/display.
start_session() {
    local dir=$1 screen=$2 tray=$3
    mkdir -p "$dir"
    : >"$dir/pids"
    setsid Xvfb -displayfd 1 -screen 0 "${screen}x24" -nolisten tcp >"$dir/displayfd" 2>"$dir/xvfb.log" &
    echo $! >>"$dir/pids"
    for _ in $(seq 150); do [ -s "$dir/displayfd" ] && break; sleep 0.1; done
    [ -s "$dir/displayfd" ] || { echo "xsession: Xvfb gave no display: $(tail -n 5 "$dir/xvfb.log")" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$dir/displayfd")"
    echo "$DISPLAY" >"$dir/display"

    setsid openbox >"$dir/openbox.log" 2>&1 &
    echo $! >>"$dir/pids"
    for _ in $(seq 150); do timeout 5 xdotool get_desktop >/dev/null 2>&1 && break; sleep 0.1; done
    timeout 5 xdotool get_desktop >/dev/null 2>&1 ||
        { echo "xsession: openbox did not start: $(tail -n 5 "$dir/openbox.log")" >&2; return 1; }

    if [ "$tray" = 1 ]; then
        setsid trayer --edge bottom --align right --widthtype request --height 32 --transparent false \
            --tint 0x404040 --SetDockType true >"$dir/trayer.log" 2>&1 &
        echo $! >>"$dir/pids"
        for _ in $(seq 150); do timeout 5 xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.1; done
        timeout 5 xdotool search --class trayer >/dev/null 2>&1 ||
            { echo "xsession: trayer showed no panel: $(tail -n 5 "$dir/trayer.log")" >&2; return 1; }
    fi
}

stop_session() {
    local dir=$1 pid
    [ -f "$dir/pids" ] || return 0
    # Newest first: the tray and the window manager before the server.
    for pid in $(tac "$dir/pids"); do
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -f "$dir/pids" "$dir/display" "$dir/displayfd"
}

screen=1600x1000
tray=1
mode=${1:-}
[ -n "$mode" ] || usage
shift
case "$mode" in
    start)
        [ $# -ge 1 ] || usage
        dir=$1; shift
        while [ $# -gt 0 ]; do
            case "$1" in
                --screen) screen=$2; shift 2 ;;
                --no-tray) tray=0; shift ;;
                *) usage ;;
            esac
        done
        if ! start_session "$dir" "$screen" "$tray"; then stop_session "$dir"; exit 1; fi
        echo "DISPLAY=$(cat "$dir/display")"
        ;;
    stop)
        [ $# -eq 1 ] || usage
        stop_session "$1"
        ;;
    shot)
        [ $# -eq 2 ] || usage
        DISPLAY=$(cat "$1/display") timeout 30 /usr/bin/import -window root "$2" ||
            { echo "xsession: no screenshot $2 (import failed or took over 30 s)" >&2; exit 1; }
        ;;
    run)
        shot=
        after=3
        while [ $# -gt 0 ]; do
            case "$1" in
                --screen) screen=$2; shift 2 ;;
                --no-tray) tray=0; shift ;;
                --shot) shot=$2; shift 2 ;;
                --after) after=$2; shift 2 ;;
                --) shift; break ;;
                *) usage ;;
            esac
        done
        [ $# -gt 0 ] || usage
        dir=$(mktemp -d)
        trap 'stop_session "$dir"; rm -rf "$dir"' EXIT
        start_session "$dir" "$screen" "$tray"
        export QT_QPA_PLATFORM=xcb
        echo "xsession: DISPLAY=$DISPLAY" >&2
        if [ -z "$shot" ]; then
            "$@"
            exit $?
        fi
        "$@" &
        program=$!
        sleep "$after"
        if timeout 30 /usr/bin/import -window root "$shot"; then
            echo "xsession: screenshot $shot" >&2
        else
            echo "xsession: no screenshot $shot (import failed or took over 30 s)" >&2
        fi
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
        ;;
    *) usage ;;
esac
