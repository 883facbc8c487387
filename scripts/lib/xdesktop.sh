# A private virtual X desktop for the demo and for trying the program by hand: Xvfb on a free
# display, a window manager, a tray host, and a temporary HOME with its own XDG folders.
# Source this file, then:
#
#   xdesktop_start [openbox|xfwm4|icewm|fluxbox] [WIDTHxHEIGHT]
#                         # exports DISPLAY, HOME, XDG_* and XDESKTOP_DIR (the temporary folder)
#   xdesktop_tray         # an XEmbed tray host (trayer) at the top right, with a strut
#   xdesktop_run CMD ...  # a client in the background, output in $XDESKTOP_DIR/logs; its pid in
#                         # XDESKTOP_LAST_PID (call it directly, not in $(...), so that stop knows it)
#   xdesktop_shot FILE    # a PNG of the whole screen
#   xdesktop_stop         # ends everything started here and removes the folder
#
# Safe under `set -e`. Nothing outside $XDESKTOP_DIR is touched. xdesktop_stop runs on exit when xdesktop_start set
# the trap (it does unless XDESKTOP_NO_TRAP is set).

XDESKTOP_PIDS=()

_xdesktop_wait() {  # seconds, command...: polls the command until it succeeds
    local limit=$(( $1 * 10 )); shift
    local i
    for (( i = 0; i < limit; i++ )); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

_xdesktop_wm_ready() {
    local check
    check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ {print $NF}')
    [ -n "$check" ] && xprop -root -notype _NET_WORKAREA 2>/dev/null | grep -q '='
}

xdesktop_start() {
    local wm=${1:-openbox} size=${2:-1920x1080}
    XDESKTOP_DIR=$(mktemp -d /tmp/ostrel-desktop-XXXXXX)
    mkdir -p "$XDESKTOP_DIR"/{home,config,data,cache,state,runtime,logs}
    chmod 700 "$XDESKTOP_DIR/runtime"
    export XDESKTOP_DIR
    export HOME="$XDESKTOP_DIR/home" XDG_CONFIG_HOME="$XDESKTOP_DIR/config" XDG_DATA_HOME="$XDESKTOP_DIR/data" \
           XDG_CACHE_HOME="$XDESKTOP_DIR/cache" XDG_STATE_HOME="$XDESKTOP_DIR/state" \
           XDG_RUNTIME_DIR="$XDESKTOP_DIR/runtime"
    unset DBUS_SESSION_BUS_ADDRESS
    [ -n "${XDESKTOP_NO_TRAP:-}" ] || trap xdesktop_stop EXIT

    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$XDESKTOP_DIR/display" \
        >"$XDESKTOP_DIR/logs/Xvfb.log" 2>&1 &
    XDESKTOP_PIDS+=($!)
    if ! _xdesktop_wait 15 grep -q . "$XDESKTOP_DIR/display"; then
        echo "xdesktop: Xvfb did not start (see $XDESKTOP_DIR/logs/Xvfb.log)" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$XDESKTOP_DIR/display")"

    case "$wm" in
        xfwm4) xdesktop_run dbus-run-session -- xfwm4 --compositor=off ;;
        fluxbox)
            # Without a background of its own fluxbox opens an error window on every start.
            mkdir -p "$HOME/.fluxbox"
            echo "background: none" >"$HOME/.fluxbox/overlay"
            printf 'session.styleOverlay: %s\nsession.screen0.rootCommand:\n' "$HOME/.fluxbox/overlay" \
                >"$HOME/.fluxbox/init"
            xdesktop_run fluxbox ;;
        openbox|icewm) xdesktop_run "$wm" ;;
        *) echo "xdesktop: unknown window manager $wm" >&2; return 1 ;;
    esac
    if ! _xdesktop_wait 20 _xdesktop_wm_ready; then
        echo "xdesktop: $wm did not come up (see $XDESKTOP_DIR/logs)" >&2
        return 1
    fi
    # A manager that has announced itself may still leave a window mapped right then alone for
    # good (openbox, under load): wait until a probe window is managed.
    local attempt
    for attempt in $(seq 1 20); do
        xmessage -name ostrel-probe probe >/dev/null 2>&1 &
        local probe=$!
        if _xdesktop_wait 1 _xdesktop_probe_managed; then
            kill "$probe" 2>/dev/null || true
            wait "$probe" 2>/dev/null || true
            return 0
        fi
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
    done
    echo "xdesktop: $wm does not manage windows" >&2
    return 1
}

_xdesktop_probe_managed() {
    local id
    for id in $(xprop -root -notype _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
        xprop -id "$id" -notype WM_CLASS 2>/dev/null | grep -q ostrel-probe && return 0
    done
    return 1
}

xdesktop_run() {
    local name
    name=$(basename "$1")
    # A session of its own, so that stopping it also ends what it started (xfwm4's D-Bus helpers).
    setsid "$@" >>"$XDESKTOP_DIR/logs/$name.log" 2>&1 </dev/null &
    XDESKTOP_LAST_PID=$!
    XDESKTOP_PIDS+=($!)
}

xdesktop_tray() {
    xdesktop_run trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        --SetPartialStrut true --transparent false --expand true
    _xdesktop_wait 10 sh -c 'xprop -root -notype _NET_CLIENT_LIST | grep -q "window id"'
}

xdesktop_shot() {
    import -window root -display "$DISPLAY" "$1"
}

xdesktop_stop() {
    local i pid
    for (( i = ${#XDESKTOP_PIDS[@]} - 1; i >= 0; i-- )); do
        pid=${XDESKTOP_PIDS[i]}
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    done
    for pid in "${XDESKTOP_PIDS[@]}"; do
        for i in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 -- "-$pid" 2>/dev/null || kill -9 "$pid" 2>/dev/null || true
    done
    XDESKTOP_PIDS=()
    if [ -n "${XDESKTOP_DIR:-}" ] && [ -d "$XDESKTOP_DIR" ] && [ -z "${XDESKTOP_KEEP:-}" ]; then
        rm -rf "$XDESKTOP_DIR"
    fi
}
