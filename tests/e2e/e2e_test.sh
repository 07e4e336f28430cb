#!/usr/bin/env bash
# End-to-end checks of the tangram task: the real program in its own X server,
# driven with real pointer and key events, judged by screen pixels, exit codes
# and the record files it leaves on disk.
#
# Usage: tests/e2e/e2e_test.sh PROGRAM SOURCE_DIR
#   PROGRAM     the built tangram-task
#   SOURCE_DIR  repository root (its tangram/ folder holds the sample pictures)
# Environment: E2E_SHOTS=DIR also copies the screenshots taken into DIR;
#              E2E_ONLY=REGEX runs only the cases whose names match;
#              E2E_KEEP=1 keeps the temporary directory (kept anyway on failure).
#
# Prints "ok NAME" or "FAIL NAME: why" per case, then "N passed, M failed".
# Needs Xvfb, xdotool, ImageMagick (import, convert), x11-utils, x11-xserver-utils,
# openbox, unshare.

set -u
export LC_ALL=C

if (( $# != 2 )); then
    echo "usage: $0 PROGRAM SOURCE_DIR" >&2
    exit 2
fi
PROGRAM=$(readlink -f "$1")
SOURCE_DIR=$(readlink -f "$2")
if [[ ! -x $PROGRAM ]]; then
    echo "not an executable program: $1" >&2
    exit 2
fi
if [[ ! -f $SOURCE_DIR/tangram/tangram01.png ]]; then
    echo "no sample pictures in $SOURCE_DIR/tangram" >&2
    exit 2
fi
for tool in Xvfb xdotool xrandr import convert xdpyinfo xprop xwininfo openbox unshare od; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing tool: $tool" >&2
        exit 2
    fi
done

# ---------------------------------------------------------------- layout ----
# The board as the task lays it out on a 1920x1080 monitor.
SCREEN_W=1920
SCREEN_H=1080
PANEL_X=584
PANEL_Y=188
PANEL_W=753
PANEL_H=705
LB_SEL="33x28+$((PANEL_X + 440))+$((PANEL_Y + 656))"
BUTTON="105x33+$((PANEL_X + 592))+$((PANEL_Y + 656))"
BUTTON_CX=$((PANEL_X + 592 + 52))
BUTTON_CY=$((PANEL_Y + 656 + 16))
SILVER=192,192,192
GREEN=0,128,0
RED=255,0,0
BLACK=0,0,0
# The virtual screen's own mode carries no refresh rate: the record must say 0,
# not a figure made up by the toolkit.
EXPECTED_RATE=0

# ----------------------------------------------------------------- state ----
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/tangram-e2e.XXXXXX")
XVFB_PID=
ROOT_WIN=
ROOT_PROPS=
WM_PID=
APP_PID=
APP_WRAP=
APP_PID_FILE=
APP_RC_FILE=
APP_RC=
APP_SEQ=0
CASE_N=0
CASE_DIR=
WORK=
SHOT=
WHY=
PASSED=0
FAILED=0
LAUNCH_MS=0
BOARD_MS=0
PRESS_MS=0
EXIT_MS=0

now_ms() {
    local us=${EPOCHREALTIME//[.,]/}
    echo $((us / 1000))
}

# poll SECONDS COMMAND...: succeeds as soon as COMMAND does, fails at the deadline.
poll() {
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    while :; do
        "$@" && return 0
        (($(now_ms) >= deadline)) && return 1
        sleep 0.05
    done
}

# fail WHY: notes the first reason a case fails; always returns 1.
fail() {
    [[ -n $WHY ]] || WHY=$*
    return 1
}

# ------------------------------------------------------------ X and WM ----
start_xvfb() {
    local n
    for ((n = 91; n < 160; n++)); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        # -noreset: a server that resets whenever its last client leaves drops
        # the connection of a program starting at that moment.
        Xvfb ":$n" -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp -noreset >"$ROOT/xvfb.$n.log" 2>&1 &
        XVFB_PID=$!
        poll 10 xvfb_up_or_gone ":$n"
        if xvfb_answers ":$n"; then
            export DISPLAY=":$n"
            ROOT_WIN=$(($(xwininfo -root | awk '/Window id:/ { print $4 }')))
            ROOT_PROPS=$(root_properties)
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    done
    return 1
}

# xvfb_answers :N: our server runs, owns the display's lock (not a rival started
# at the same moment) and answers.
xvfb_answers() {
    kill -0 "$XVFB_PID" 2>/dev/null &&
        [[ $(tr -d ' ' 2>/dev/null <"/tmp/.X${1#:}-lock") == "$XVFB_PID" ]] &&
        xdpyinfo -display "$1" >/dev/null 2>&1
}

# A display taken by a server without a lock file makes ours quit at once.
xvfb_up_or_gone() {
    ! kill -0 "$XVFB_PID" 2>/dev/null || xvfb_answers "$1"
}

start_wm() {
    mkdir -p "$CASE_DIR/wmhome"
    # Our own home keeps any personal openbox configuration out; the stock one binds alt+F4.
    HOME="$CASE_DIR/wmhome" XDG_CONFIG_HOME="$CASE_DIR/wmhome/.config" \
        openbox --sm-disable >"$CASE_DIR/openbox.log" 2>&1 &
    WM_PID=$!
    poll 10 wm_ready || fail "openbox did not start"
}

wm_ready() {
    kill -0 "$WM_PID" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

stop_wm() {
    [[ -n $WM_PID ]] || return 0
    kill "$WM_PID" 2>/dev/null
    wait "$WM_PID" 2>/dev/null
    WM_PID=
    # Properties the manager leaves on the root (its check window among them)
    # would tell the next program a manager still runs; -noreset keeps them.
    local name
    for name in $(root_properties); do
        [[ " $ROOT_PROPS " == *" $name "* ]] || xprop -root -remove "$name" 2>/dev/null
    done
    return 0
}

root_properties() {
    xprop -root 2>/dev/null | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)[(:].*/\1/p' | tr '\n' ' '
}

# ------------------------------------------------------------- program ----
# start_app [--no-net] ARGS...: runs the program in $WORK; its exit code lands in $APP_RC_FILE.
start_app() {
    local wrap=()
    if [[ ${1-} == --no-net ]]; then
        wrap=(unshare -n)
        shift
    fi
    APP_SEQ=$((APP_SEQ + 1))
    APP_RC_FILE=$CASE_DIR/rc.$APP_SEQ
    APP_RC=
    APP_PID_FILE=$CASE_DIR/pid.$APP_SEQ
    local pid_file=$APP_PID_FILE
    LAUNCH_MS=$(now_ms)
    (
        cd "$WORK" || exit 1
        # A script's background jobs start with SIGINT and SIGQUIT ignored; the
        # program must meet them as from a terminal.
        (trap - INT QUIT && exec "${wrap[@]}" "$PROGRAM" "$@") >>"$CASE_DIR/app.log" 2>&1 &
        echo $! >"$pid_file"
        wait $!
        echo $? >"$APP_RC_FILE.part"
        mv "$APP_RC_FILE.part" "$APP_RC_FILE"
    ) 2>/dev/null &
    APP_WRAP=$!
    poll 5 test -s "$pid_file" || fail "program did not start" || return
    APP_PID=$(<"$pid_file")
}

app_ended() {
    [[ -e $APP_RC_FILE ]]
}

app_running() {
    [[ -n $APP_PID && ! -e $APP_RC_FILE ]] && kill -0 "$APP_PID" 2>/dev/null
}

# wait_exit: waits for the program to end; sets APP_RC and EXIT_MS.
wait_exit() {
    poll 10 app_ended || fail "program still running 10 s after it should have ended" || return
    EXIT_MS=$(now_ms)
    APP_RC=$(<"$APP_RC_FILE")
    wait "$APP_WRAP" 2>/dev/null
    APP_PID=
    APP_WRAP=
}

# expect_clean_exit: the program ended with code 0 and left no record anywhere in $WORK.
expect_clean_exit() {
    wait_exit || return
    [[ $APP_RC == 0 ]] || fail "exit code $APP_RC, expected 0" || return
    local left
    left=$(find "$WORK" -name '*.txt' -printf '%P ')
    [[ -z $left ]] || fail "record left behind: $left"
}

stop_app() {
    # Interrupted while starting: the pid may be on disk only.
    if [[ -z $APP_PID && -n $APP_WRAP && -s $APP_PID_FILE ]]; then
        APP_PID=$(<"$APP_PID_FILE")
    fi
    if [[ -n $APP_PID ]]; then
        app_running && kill -KILL "$APP_PID" 2>/dev/null
        wait "$APP_WRAP" 2>/dev/null
    fi
    APP_PID=
    APP_WRAP=
}

copy_pictures() {
    cp -r "$SOURCE_DIR/tangram" "$WORK/"
}

# ------------------------------------------------------------- windows ----
visible_window() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

form_window() {
    visible_window '^Form1$'
}

form_shown() {
    [[ -n $(form_window) ]]
}

error_box_shown() {
    [[ -n $(visible_window '^Error$') ]]
}

error_box_gone() {
    ! error_box_shown
}

# form_has_keys: key presses now reach the task's window: it has the focus, or
# (without a window manager) the focus is the root or PointerRoot and the
# pointer is over the window.
form_has_keys() {
    local form focus
    form=$(form_window)
    [[ -n $form ]] || return 1
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$form" ]] && return 0
    focus=$(xdpyinfo 2>/dev/null | sed -n 's/^focus: *//p')
    case $focus in
    PointerRoot) ;;
    "window "*)
        focus=${focus#window }
        focus=$((${focus%%,*}))
        ((focus == form)) && return 0
        ((focus == ROOT_WIN)) || return 1
        ;;
    *) return 1 ;;
    esac
    [[ $(xdotool getmouselocation 2>/dev/null) == *"window:$form" ]]
}

wait_window() {
    poll 10 form_shown || fail "no visible window titled Form1 within 10 s"
}

# -------------------------------------------------------------- pixels ----
snap() {
    import -window root -depth 8 "rgb:$SHOT" 2>/dev/null
}

# px X Y: "R,G,B" of the last snapshot.
px() {
    local v r g b
    v=$(od -An -tu1 -j $((($2 * SCREEN_W + $1) * 3)) -N3 "$SHOT") || return 1
    read -r r g b <<<"$v"
    echo "$r,$g,$b"
}

# px_pt "X Y": as px, the point in one word.
px_pt() {
    px "${1% *}" "${1#* }"
}

# counter_now: "COUNT BUTTON" of the last snapshot: COUNT is green or red by the
# colour of the count's text (or "unclear"), BUTTON enabled when its text is
# black, disabled when it is only light grey.
counter_now() {
    convert -size "${SCREEN_W}x${SCREEN_H}" -depth 8 "rgb:${SHOT}[${LB_SEL}]" "rgb:${SHOT}[${BUTTON}]" \
        +append -depth 8 txt:- |
        awk -F '[(),:]' -v lw="${LB_SEL%%x*}" -v green="$GREEN" -v red="$RED" '
            # Lines read "x,y: (r,g,b)  #RRGGBB  name"; the label comes first, lw wide.
            /^[0-9]/ {
                r = $4 + 0; g = $5 + 0; b = $6 + 0
                if ($1 + 0 < lw) {
                    if (r "," g "," b == green) greens++
                    if (r "," g "," b == red) reds++
                } else if (r < 100 && g < 100 && b < 100) dark++
            }
            END {
                count = "unclear"
                if (greens > 10 && reds == 0) count = "green"
                if (reds > 10 && greens == 0) count = "red"
                print count, (dark > 20 ? "enabled" : "disabled")
            }'
}

# pic_px FILE X Y: "R,G,B" of a picture file.
pic_px() {
    convert "$1" -depth 8 -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

save_shot() {
    convert -size "${SCREEN_W}x${SCREEN_H}" -depth 8 "rgb:$SHOT" "$CASE_DIR/$1.png" 2>/dev/null || return 0
    if [[ -n ${E2E_SHOTS-} ]]; then
        mkdir -p "$E2E_SHOTS" && cp "$CASE_DIR/$1.png" "$E2E_SHOTS/$(basename "$CASE_DIR")-$1.png"
    fi
}

board_visible() {
    snap && [[ $(px $((PANEL_X + 3)) $((PANEL_Y + 3))) != "$BLACK" ]] &&
        [[ $(frame_colour 1) == "$SILVER" && $(frame_colour 30) == "$SILVER" ]]
}

snapshot_steady() {
    cp "$SHOT" "$SHOT.before" && snap && cmp -s "$SHOT" "$SHOT.before"
}

# wait_board: the task's window is up and its board panel drawn.
wait_board() {
    wait_window || return
    poll 10 board_visible || fail "no board (panel with frames 1 and 30) within 10 s" || return
    BOARD_MS=$(now_ms)
}

# wait_board_steady: as wait_board, and two snapshots in a row agree, so nothing
# is half drawn in the last one.
wait_board_steady() {
    wait_board || return
    poll 5 snapshot_steady || fail "screen never settled after the board appeared"
}

# tile_xy N: screen position of picture N's top-left corner into TX, TY.
tile_xy() {
    local c=$((($1 - 1) / 5 + 1)) r=$((($1 - 1) % 5 + 1))
    # Integer halving on purpose: columns go in pairs, 30 px between pairs.
    local gap=$((((c - 1) / 2) * 30))
    TX=$((PANEL_X + 20 + (c - 1) * 110 + gap))
    TY=$((PANEL_Y + 70 + (r - 1) * 110))
}

frame_colour() {
    tile_xy "$1"
    px $((TX - 2)) $((TY - 2))
}

frame_is() {
    snap && [[ $(frame_colour "$1") == "$2" ]]
}

# snapped PREDICATE...: PREDICATE on a fresh snapshot.
snapped() {
    snap && "$@"
}

counter_is() {
    [[ $(counter_now) == "$1 $2" ]]
}

# expect_counter COLOUR BUTTONSTATE: on the last snapshot, or on a fresh one
# within a few seconds (a repaint may still be on its way).
expect_counter() {
    counter_is "$1" "$2" && return 0
    poll 5 snapped counter_is "$1" "$2" && return 0
    local now
    now=$(counter_now)
    fail "count shown ${now% *}, button ${now#* }; expected $1 count, button $2"
}

# where_xy N WHERE: a point of frame N; over the picture or on the outline.
where_xy() {
    tile_xy "$1"
    case $2 in
    centre) WX=$((TX + 50)) WY=$((TY + 50)) ;;
    picture-corner) WX=$((TX + 99)) WY=$((TY + 99)) ;;
    outline) WX=$((TX - 3)) WY=$((TY - 3)) ;;
    outline-far) WX=$((TX + 103)) WY=$((TY + 103)) ;;
    esac
}

# press_frame N "BUTTON" WHERE: BUTTON may come with click options ("--repeat 2 --delay 80 1").
press_frame() {
    local click
    read -ra click <<<"$2"
    where_xy "$1" "$3"
    xdotool mousemove "$WX" "$WY" click "${click[@]}"
}

# toggle_frame N BUTTON WHERE EXPECTED: press and wait for the outline colour.
toggle_frame() {
    press_frame "$1" "$2" "$3"
    poll 5 frame_is "$1" "$4" ||
        fail "frame $1 not $4 after button $2 press at $3 (is $(frame_colour "$1"))"
}

# select_frames N...: left presses in the middle of each picture, then waits for all outlines.
select_frames() {
    local n cmd=()
    for n in "$@"; do
        where_xy "$n" centre
        cmd+=(mousemove "$WX" "$WY" click 1)
    done
    xdotool "${cmd[@]}"
    poll 5 all_frames_are "$GREEN" "$@" || fail "not all of frames $* turned green" || return
}

all_frames_are() {
    local colour=$1 n
    shift
    snap || return 1
    for n in "$@"; do
        [[ $(frame_colour "$n") == "$colour" ]] || return 1
    done
}

# barrier N: toggles frame N and waits for it; everything sent before has then been handled.
barrier() {
    local before after
    # The last snapshot was taken after the frame last changed.
    before=$(frame_colour "$1")
    if [[ $before == "$SILVER" ]]; then after=$GREEN; else after=$SILVER; fi
    press_frame "$1" 1 centre
    poll 5 frame_is "$1" "$after"
}

# barrier_after WHAT N: the barrier, and the program still running, after WHAT.
barrier_after() {
    if ! barrier "$2"; then
        app_running || fail "program ended after: $1" || return
        fail "frame $2 did not react after: $1"
        return
    fi
    app_running || fail "program ended after: $1"
}

press_dalej() {
    PRESS_MS=$(now_ms)
    xdotool mousemove "$BUTTON_CX" "$BUTTON_CY" click 1
}

# -------------------------------------------------------------- checks ----
# check_frame N W H [PICTURE]: the silver outline of frame N, W x H, 4 px wide, at
# the picture's top-left less 4; inside it the picture's own pixels.
check_frame() {
    local n=$1 w=$2 h=$3 pic=${4-}
    tile_xy "$n"
    local l=$((TX - 4)) t=$((TY - 4)) p
    for p in "$l $t" "$((l + 3)) $((t + 3))" "$((l + w - 1)) $((t + h - 1))" \
        "$((l + w - 4)) $((t + h - 4))" "$((l + w - 1)) $t" "$l $((t + h - 1))" \
        "$((l + w / 2)) $((t + 1))" "$((l + 1)) $((t + h / 2))"; do
        [[ $(px_pt "$p") == "$SILVER" ]] ||
            fail "frame $n: ($p) is $(px_pt "$p"), expected silver outline of ${w}x$h at ($l,$t)" || return
    done
    for p in "$((l - 1)) $((t + h / 2))" "$((l + w)) $((t + h / 2))" \
        "$((l + w / 2)) $((t - 1))" "$((l + w / 2)) $((t + h))" \
        "$((l + 4)) $((t + 4))" "$((l + w - 5)) $((t + h - 5))"; do
        [[ $(px_pt "$p") != "$SILVER" ]] ||
            fail "frame $n: ($p) is silver, outside a ${w}x$h outline at ($l,$t)" || return
    done
    [[ -n $pic ]] || return 0
    local pw=$((w - 8)) ph=$((h - 8)) q
    local x y want got
    for q in "0 0" "$((pw / 2)) $((ph / 2))" "$((pw - 1)) $((ph - 1))" "$((pw / 3)) $((ph * 2 / 3))"; do
        read -r x y <<<"$q"
        want=$(pic_px "$pic" "$x" "$y")
        got=$(px $((TX + x)) $((TY + y)))
        [[ $got == "$want" ]] ||
            fail "picture $n pixel ($x,$y) on screen is $got, file has $want" || return
    done
}

# record_epoch_ms DATE TIME: "yyyy.mm.dd" "hh:nn:ss.zzz" as local epoch milliseconds.
record_epoch_ms() {
    local d=${1//./-} s
    s=$(date -d "$d ${2%.*}" +%s) || return 1
    echo $((s * 1000 + 10#${2##*.}))
}

# check_record FILE PREFIX LATWE SREDNIE TRUDNE MAC: MAC is "any" (12 hex digits or
# empty) or "empty". Checks bytes, line layout and values against the run's clock.
check_record() {
    local file=$1 prefix=$2 latwe=$3 srednie=$4 trudne=$5 mac=$6
    [[ -f $file ]] || fail "no record $(basename "$file")" || return
    local name
    name=$(basename "$file")
    [[ $(head -c 3 "$file" | od -An -tx1 | tr -d ' ') != efbbbf ]] || fail "$name starts with a BOM" || return
    local lf cr crlf
    lf=$(tr -cd '\n' <"$file" | wc -c)
    cr=$(tr -cd '\r' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file")
    ((lf == 18 && cr == 18 && crlf == 18)) ||
        fail "$name: $lf LF, $cr CR, $crlf CR LF endings; expected 18 lines each ended by CR LF" || return
    [[ $(tail -c 2 "$file" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fail "$name: last line not ended by CR LF" || return

    local lines
    mapfile -t lines < <(tr -d '\r' <"$file")
    local mac_re='^([0-9A-F]{12})?$'
    [[ $mac == empty ]] && mac_re='^$'
    # key | how the value is judged (eq: exactly, re: regular expression) | expected
    local table=(
        "date|re|^[0-9]{4}\.[0-9]{2}\.[0-9]{2}$"
        "time|re|^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}$"
        "file|eq|$prefix"
        "soft|eq|Zizizod_udedivav"
        "soft_ver|eq|0.0.3"
        "soft_date|eq|2017.06.13"
        "screen_no|eq|0"
        "screen_x|eq|$SCREEN_W"
        "screen_y|eq|$SCREEN_H"
        "screen_fr|eq|$EXPECTED_RATE"
        "compname|eq|$(uname -n)"
        "compmac|re|$mac_re"
        "username|eq|$(id -un)"
        "SEPARATOR"
        "duration|re|^ {0,6}[0-9]+$"
        "latwe|eq|$latwe"
        "srednie|eq|$srednie"
        "trudne|eq|$trudne"
    )
    local i key how want line head value
    local -A values=()
    for i in "${!table[@]}"; do
        line=${lines[i]}
        if [[ ${table[i]} == SEPARATOR ]]; then
            [[ $line == "===[LOG]$(printf '=%.0s' {1..68})" ]] ||
                fail "$name line $((i + 1)) is '$line', expected ===[LOG] and 68 '='" || return
            continue
        fi
        IFS='|' read -r key how want <<<"${table[i]}"
        head="$(printf '%-14s:' "$key")"$'\t'
        [[ ${line:0:16} == "$head" ]] ||
            fail "$name line $((i + 1)) is '$line', expected key '$key' padded to 14, ':' and a tab" || return
        value=${line:16}
        values[$key]=$value
        if [[ $how == eq ]]; then
            [[ $value == "$want" ]] || fail "$name: $key is '$value', expected '$want'" || return
        else
            [[ $value =~ $want ]] || fail "$name: $key '$value' does not match $want" || return
        fi
    done
    local digits=${values[duration]// /}
    ((${#values[duration]} == (${#digits} > 7 ? ${#digits} : 7))) ||
        fail "$name: duration '${values[duration]}' not right-aligned in 7 characters" || return

    # The start time lies between launch and the board; the duration between the
    # board-to-press span and the launch-to-exit span (a few ms of slack for clocks).
    local start
    start=$(record_epoch_ms "${values[date]}" "${values[time]}") ||
        fail "$name: unreadable date/time ${values[date]} ${values[time]}" || return
    ((start >= LAUNCH_MS - 5 && start <= BOARD_MS + 5)) ||
        fail "$name: start ${values[date]} ${values[time]} outside launch..board ($((start - LAUNCH_MS)) ms after launch)" || return
    local ms=$((10#$digits))
    ((ms >= PRESS_MS - BOARD_MS - 20 && ms <= EXIT_MS - LAUNCH_MS + 20)) ||
        fail "$name: duration $ms ms outside $((PRESS_MS - BOARD_MS))..$((EXIT_MS - LAUNCH_MS)) ms" || return
}

# ------------------------------------------------------------- runner ----
run_case() {
    local name=$1
    shift
    [[ -z ${E2E_ONLY-} || $name =~ $E2E_ONLY ]] || return 0
    CASE_N=$((CASE_N + 1))
    CASE_DIR=$ROOT/case$(printf %02d "$CASE_N")
    WORK=$CASE_DIR/work
    SHOT=$CASE_DIR/screen.rgb
    mkdir -p "$WORK"
    WHY=
    APP_SEQ=0
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "FAIL $name: the X server has ended"
        FAILED=$((FAILED + 1))
        return
    fi
    if "$@" && [[ -z $WHY ]]; then
        echo "ok $name"
        PASSED=$((PASSED + 1))
    else
        echo "FAIL $name: ${WHY:-failed}"
        FAILED=$((FAILED + 1))
        snap && save_shot failure
    fi
    stop_app
    stop_wm
}

cleanup() {
    stop_app
    stop_wm
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    if ((FAILED == 0)) && [[ -z ${E2E_KEEP-} ]]; then
        rm -rf "$ROOT"
    else
        echo "artifacts kept in $ROOT" >&2
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# --------------------------------------------------------------- cases ----

# Window over the whole monitor, the panel centred, frames 11 and 30 where the layout puts them.
case_geometry() {
    local wm=$1
    if [[ $wm == openbox ]]; then start_wm || return; fi
    copy_pictures
    start_app || return
    wait_board_steady || return
    local geometry
    geometry=$(xdotool getwindowgeometry "$(form_window)")
    [[ $geometry == *"Position: 0,0 "* && $geometry == *"Geometry: ${SCREEN_W}x${SCREEN_H}"* ]] ||
        fail "window geometry: ${geometry//$'\n'/ }" || return
    save_shot board
    local p
    # Black around the panel (the window covers the root), panel pixels at its extremes.
    for p in "0 0" "1 0" "$((SCREEN_W - 1)) $((SCREEN_H - 1))" "$((SCREEN_W - 2)) $((SCREEN_H - 1))" \
        "$((PANEL_X - 1)) $PANEL_Y" "$PANEL_X $((PANEL_Y - 1))" \
        "$((PANEL_X + PANEL_W)) $((PANEL_Y + PANEL_H - 1))" "$((PANEL_X + PANEL_W - 1)) $((PANEL_Y + PANEL_H))"; do
        [[ $(px_pt "$p") == "$BLACK" ]] || fail "($p) is $(px_pt "$p"), expected black outside the panel" || return
    done
    for p in "$PANEL_X $PANEL_Y" "$((PANEL_X + PANEL_W - 1)) $((PANEL_Y + PANEL_H - 1))" \
        "$((PANEL_X + 3)) $((PANEL_Y + 3))" "$((PANEL_X + PANEL_W - 4)) $((PANEL_Y + PANEL_H - 4))"; do
        [[ $(px_pt "$p") != "$BLACK" ]] || fail "($p) is black, expected the panel there" || return
    done
    check_frame 11 108 108 "$WORK/tangram/tangram11.png" || return
    check_frame 30 108 108 "$WORK/tangram/tangram30.png" || return
    check_frame 1 108 108 "$WORK/tangram/tangram01.png" || return
    expect_counter red disabled || return
    xdotool key Escape
    expect_clean_exit
}

# Frames follow the picture size: 108x108 for a missing picture, 128x98 for 120x90.
case_frames_missing_dir() {
    start_app || return
    wait_board_steady || return
    local n
    for n in 1 5 11 26 30; do
        check_frame "$n" 108 108 || return
    done
    xdotool key Escape
    expect_clean_exit
}

case_frames_wide_picture() {
    copy_pictures
    # Column 2 leaves room for a wider picture before the next column's frames.
    convert -size 120x90 "xc:rgb(200,40,40)" "$WORK/tangram/tangram07.png" || fail "convert failed" || return
    start_app || return
    wait_board_steady || return
    check_frame 7 128 98 "$WORK/tangram/tangram07.png" || return
    check_frame 8 108 108 "$WORK/tangram/tangram08.png" || return
    xdotool key Escape
    expect_clean_exit
}

# Ways out without a record: each ends with code 0 and writes nothing.
exit_by() {
    local how=$1
    copy_pictures
    if [[ $how == alt+F4-openbox ]]; then start_wm || return; fi
    start_app || return
    if [[ $how == Escape-early ]]; then
        # As soon as the window can take keys; the board is normally not drawn yet.
        poll 10 form_has_keys || fail "window never got the keyboard focus" || return
        xdotool key Escape
        expect_clean_exit
        return
    fi
    wait_board || return
    case $how in
    Escape) xdotool key Escape ;;
    shift+Escape) xdotool key shift+Escape ;;
    corner-left) xdotool mousemove 0 0 click 1 ;;
    corner-right) xdotool mousemove 64 56 click 3 ;;
    corner-middle) xdotool mousemove 32 28 click 2 ;;
    SIGTERM | SIGHUP | SIGINT) kill -s "${how#SIG}" "$APP_PID" ;;
    alt+F4-openbox)
        poll 5 form_has_keys || fail "window never got the keyboard focus under openbox" || return
        xdotool key alt+F4
        ;;
    esac
    expect_clean_exit
}

# Events that must leave the task running and the board as it was. Each is
# followed by a frame press the program must still answer (a barrier), so an
# event it mishandled has shown its effect by then.
case_stays_running() {
    copy_pictures
    start_app || return
    wait_board || return
    poll 5 form_has_keys || fail "window never got the keyboard focus" || return
    where_xy 5 centre
    local frame5="$WX $WY"
    # what | xdotool command | barrier frame
    local table=(
        "letter a|key a|30"
        "Space|key space|29"
        "alt+F4 without a window manager|key alt+F4|28"
        "side button 8 on frame 5|mousemove $frame5 click 8|26"
        "side button 9 on frame 5|mousemove $frame5 click 9|25"
        "left press just right of the corner square|mousemove 65 10 click 1|24"
        "left press just below the corner square|mousemove 10 57 click 1|23"
    )
    local row what command frame args
    for row in "${table[@]}"; do
        IFS='|' read -r what command frame <<<"$row"
        read -ra args <<<"$command"
        xdotool "${args[@]}"
        barrier_after "$what" "$frame" || return
        [[ $(frame_colour 5) == "$SILVER" ]] || fail "frame 5 changed after: $what" || return
    done
    # A record written by any of them would also show here.
    xdotool key Escape
    expect_clean_exit
}

# A picture that cannot be read: an error box, no board, still leaves by Escape.
damaged_picture() {
    local kind=$1
    copy_pictures
    local target=$WORK/tangram/tangram05.png
    case $kind in
    garbage) printf 'not a picture' >"$target" ;;
    truncated) head -c 300 "$SOURCE_DIR/tangram/tangram05.png" >"$target" ;;
    empty) : >"$target" ;;
    esac
    start_app || return
    poll 10 error_box_shown || fail "no error box (window titled Error) within 10 s" || return
    form_shown || fail "task window gone while the error box shows" || return
    snap
    save_shot error-box
    panel_hidden || return
    app_running || fail "program ended while the error box shows" || return
    xdotool key Return
    poll 5 error_box_gone || fail "Return did not close the error box" || return
    app_running || fail "program ended when the error box was closed" || return
    snap
    panel_hidden || return
    poll 5 form_has_keys || fail "window did not get the keyboard focus back" || return
    xdotool key Escape
    expect_clean_exit
}

panel_hidden() {
    local p
    tile_xy 1
    local f1="$((TX - 2)) $((TY - 2))"
    tile_xy 30
    local f30="$((TX - 2)) $((TY - 2))"
    for p in "$((PANEL_X + 3)) $((PANEL_Y + 3))" "$((PANEL_X + PANEL_W - 4)) $((PANEL_Y + PANEL_H - 4))" \
        "$((PANEL_X + 3)) $((PANEL_Y + PANEL_H - 4))" "$((PANEL_X + PANEL_W - 4)) $((PANEL_Y + 3))" \
        "$f1" "$f30" "$BUTTON_CX $BUTTON_CY"; do
        [[ $(px_pt "$p") == "$BLACK" ]] || fail "board drawn despite the damaged picture: ($p) is $(px_pt "$p")" || return
    done
}

# expect_still_no_record WHAT: the program runs on and has written nothing after WHAT.
expect_still_no_record() {
    app_running || fail "program ended after $1" || return
    [[ -z $(find "$WORK" -name '*.txt') ]] || fail "a record was written after $1"
}

# Selecting and deselecting by all three buttons, over the picture and on the outline.
case_selection() {
    copy_pictures
    start_app || return
    wait_board || return
    # frame | button | where pressed
    local table=(
        "1 1 centre" "2 3 centre" "3 2 centre" "6 1 outline" "7 3 outline-far"
        "12 2 picture-corner" "16 1 picture-corner" "18 2 outline" "22 3 outline" "27 1 outline-far"
    )
    local row n button where
    for row in "${table[@]}"; do
        read -r n button where <<<"$row"
        toggle_frame "$n" "$button" "$where" "$GREEN" || return
    done
    expect_counter red disabled || return
    # The disabled button does nothing; the next toggle shows the press was handled.
    press_dalej
    toggle_frame 30 1 centre "$GREEN" || return
    expect_still_no_record "a press on the button with 10 selected" || return
    expect_counter green enabled || return
    toggle_frame 29 1 centre "$GREEN" || return
    expect_counter red disabled || return
    press_dalej
    toggle_frame 29 3 outline "$SILVER" || return
    expect_still_no_record "a press on the button with 12 selected" || return
    expect_counter green enabled || return
    toggle_frame 1 2 outline "$SILVER" || return
    expect_counter red disabled || return
    toggle_frame 1 1 outline-far "$GREEN" || return
    expect_counter green enabled || return

    # A double click is two presses: an unselected frame ends unselected.
    press_frame 5 "--repeat 2 --delay 80 1" centre
    barrier 10 || fail "frame 10 did not react after a double click on frame 5" || return
    [[ $(frame_colour 5) == "$SILVER" ]] || fail "double click left frame 5 $(frame_colour 5), expected silver" || return
    # ... and a selected one ends selected.
    press_frame 30 "--repeat 2 --delay 80 1" centre
    barrier 10 || fail "frame 10 did not react after a double click on frame 30" || return
    [[ $(frame_colour 30) == "$GREEN" ]] || fail "double click left frame 30 $(frame_colour 30), expected green" || return
    expect_counter green enabled || return

    xdotool key Escape
    expect_clean_exit
}

# select_and_save ARGS -- FRAMES...: one run that selects FRAMES and presses the button.
select_and_save() {
    local args=()
    while [[ $1 != -- ]]; do
        args+=("$1")
        shift
    done
    shift
    start_app "${args[@]}" || return
    wait_board || return
    select_frames "$@" || return
    expect_counter green enabled || return
    press_dalej
    wait_exit || return
    [[ $APP_RC == 0 ]] || fail "exit code $APP_RC after saving, expected 0"
}

EASY_MEDIUM_HARD=(1 2 3 4 5 6 7 11 12 13 21)

case_record() {
    copy_pictures
    select_and_save file=P01 -- "${EASY_MEDIUM_HARD[@]}" || return
    local files
    files=$(cd "$WORK" && echo *.txt)
    [[ $files == P01_001.txt ]] || fail "records in the working dir: $files, expected P01_001.txt" || return
    check_record "$WORK/P01_001.txt" P01 7 3 1 any
}

# Numbers: next free from 001; a gap is filled first. Selections at the group edges.
case_record_numbering() {
    copy_pictures
    select_and_save file=P01 -- "${EASY_MEDIUM_HARD[@]}" || return
    select_and_save file=P01 -- 1 2 3 4 5 6 7 8 9 10 11 || return
    [[ $(cd "$WORK" && echo *.txt) == "P01_001.txt P01_002.txt" ]] ||
        fail "after two runs: $(cd "$WORK" && echo *.txt)" || return
    check_record "$WORK/P01_002.txt" P01 10 1 0 any || return
    local second
    second=$(md5sum <"$WORK/P01_002.txt")
    rm "$WORK/P01_001.txt"
    select_and_save file=P01 -- 20 21 22 23 24 25 26 27 28 29 30 || return
    [[ $(cd "$WORK" && echo *.txt) == "P01_001.txt P01_002.txt" ]] ||
        fail "after removing 001 and a third run: $(cd "$WORK" && echo *.txt)" || return
    check_record "$WORK/P01_001.txt" P01 0 1 10 any || return
    [[ $(md5sum <"$WORK/P01_002.txt") == "$second" ]] || fail "P01_002.txt changed by a later run"
}

case_record_default_name() {
    copy_pictures
    select_and_save -- "${EASY_MEDIUM_HARD[@]}" || return
    local files
    files=$(cd "$WORK" && echo *.txt)
    [[ $files =~ ^za_ravuroz_([0-9]{8})_([0-9]{6})_001\.txt$ ]] ||
        fail "record named '$files', expected za_ravuroz_YYYYMMDD_HHNNSS_001.txt" || return
    local d=${BASH_REMATCH[1]} t=${BASH_REMATCH[2]} stamp
    stamp=$(date -d "${d:0:4}-${d:4:2}-${d:6:2} ${t:0:2}:${t:2:2}:${t:4:2}" +%s) ||
        fail "no valid time in $files" || return
    ((stamp >= LAUNCH_MS / 1000 && stamp <= BOARD_MS / 1000)) ||
        fail "$files: time in the name is not the start time ($((stamp - LAUNCH_MS / 1000)) s after launch)" || return
    check_record "$WORK/$files" "${files%_001.txt}" 7 3 1 any
}

# Keys on the button: Tab gives it focus only while enabled; Return and keypad
# Enter press it then; Space never does.
keyboard_save() {
    local before=$1 after=$2 expect=$3
    copy_pictures
    start_app file=K01 || return
    wait_board || return
    poll 5 form_has_keys || fail "window never got the keyboard focus" || return
    select_frames 1 2 3 4 5 6 7 11 12 13 || return
    local keys
    if [[ $before != - ]]; then
        read -ra keys <<<"$before"
        xdotool key "${keys[@]}"
    fi
    select_frames 21 || return
    expect_counter green enabled || return
    PRESS_MS=$(now_ms)
    read -ra keys <<<"$after"
    xdotool key "${keys[@]}"
    if [[ $expect == save ]]; then
        wait_exit || return
        [[ $APP_RC == 0 ]] || fail "exit code $APP_RC, expected 0" || return
        check_record "$WORK/K01_001.txt" K01 7 3 1 any
    else
        barrier_after "$after" 30 || return
        xdotool key Escape
        expect_clean_exit
    fi
}

# The record cannot be created: error box, no file, board and button stay; a
# second press after the folder exists saves.
case_failed_save() {
    copy_pictures
    start_app file=nodir/P01 || return
    wait_board || return
    select_frames "${EASY_MEDIUM_HARD[@]}" || return
    press_dalej
    poll 10 error_box_shown || fail "no error box after a failed save" || return
    snap
    save_shot save-error
    expect_still_no_record "a failed save" || return
    xdotool key Return
    poll 5 error_box_gone || fail "Return did not close the error box" || return
    snap
    [[ $(px $((PANEL_X + 3)) $((PANEL_Y + 3))) != "$BLACK" ]] || fail "board gone after the failed save" || return
    expect_counter green enabled || return
    mkdir "$WORK/nodir"
    press_dalej
    wait_exit || return
    [[ $APP_RC == 0 ]] || fail "exit code $APP_RC after the second press, expected 0" || return
    [[ $(find "$WORK" -name '*.txt' -printf '%P ') == "nodir/P01_001.txt " ]] ||
        fail "records: $(find "$WORK" -name '*.txt' -printf '%P '), expected nodir/P01_001.txt" || return
    check_record "$WORK/nodir/P01_001.txt" nodir/P01 7 3 1 any
}

# Only loopback: starts as usual and records an empty hardware address.
case_no_network() {
    copy_pictures
    if ! unshare -n true 2>/dev/null; then
        fail "cannot make a network namespace here (unshare -n needs root)"
        return
    fi
    select_and_save --no-net file=N01 -- "${EASY_MEDIUM_HARD[@]}" || return
    check_record "$WORK/N01_001.txt" N01 7 3 1 empty
}

# A display mode with real timings (173 MHz over 2576 x 1120 dots: 59.96 Hz) is
# reported in whole hertz.
case_refresh_rate() {
    copy_pictures
    xrandr --newmode tangram_60 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync &&
        xrandr --addmode screen tangram_60 && xrandr --output screen --mode tangram_60 ||
        fail "the X server took no new display mode" || return
    EXPECTED_RATE=60
    select_and_save file=R01 -- "${EASY_MEDIUM_HARD[@]}" && check_record "$WORK/R01_001.txt" R01 7 3 1 any
    local result=$?
    EXPECTED_RATE=0
    xrandr --output screen --mode 1920x1080
    return $result
}

# ---------------------------------------------------------------- main ----
mkdir -p "$ROOT/runtime"
chmod 700 "$ROOT/runtime"
export XDG_RUNTIME_DIR=$ROOT/runtime
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
if ! start_xvfb; then
    echo "FAIL setup: could not start Xvfb on any display from :91"
    echo "0 passed, 1 failed"
    FAILED=1
    exit 1
fi

run_case "geometry without window manager" case_geometry none
run_case "geometry with openbox" case_geometry openbox
run_case "frames: no tangram folder gives 108x108" case_frames_missing_dir
run_case "frames: 120x90 picture gives 128x98" case_frames_wide_picture

for how in Escape-early Escape shift+Escape corner-left corner-right corner-middle \
    SIGTERM SIGHUP SIGINT alt+F4-openbox; do
    run_case "exit without record: $how" exit_by "$how"
done
run_case "stays running: other keys and presses" case_stays_running

for kind in garbage truncated empty; do
    run_case "damaged picture: $kind" damaged_picture "$kind"
done

run_case "selection: count, colour and button" case_selection

run_case "record: file=P01 content" case_record
run_case "record: numbering and gaps" case_record_numbering
run_case "record: default name from start time" case_record_default_name
# name | keys before the 11th frame | keys after it | outcome
for row in \
    "Tab then Return saves|-|Tab Return|save" \
    "Tab then keypad Enter saves|-|Tab KP_Enter|save" \
    "Space does not save|-|space|stay" \
    "Tab then Space does not save|-|Tab space|stay" \
    "Return without Tab does not save|-|Return|stay" \
    "Tab while disabled, then Return does not save|Tab|Return|stay"; do
    IFS='|' read -r name before after expect <<<"$row"
    run_case "keyboard: $name" keyboard_save "$before" "$after" "$expect"
done
run_case "record: failed save, then saved" case_failed_save
run_case "record: no network" case_no_network
run_case "record: refresh rate of the display mode" case_refresh_rate

echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
