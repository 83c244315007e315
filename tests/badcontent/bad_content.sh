#!/usr/bin/env bash
# Runs the demo against copies of data/ in which one file at a time is missing, empty, cut
# short or replaced by random bytes, and checks for each row:
#  - the message its library shows (one line per box on standard error), and no other box;
#  - that the run goes on where it should (to the frame loop, or to the pictures of all four
#    parts) and ends where it should (no music: "failed to open tune" and -1);
#  - that nothing crashes or hangs: every wait has a limit, a killed run is a failure, and a
#    signal or a sanitizer report fails the row;
#  - that the picture of a part is not black where the part should still draw.
# Rows that need the keyboard (an effect that fails to compile asks Y/N on the console: the
# answer is N) and the music rows run orlunde_console past its setup dialog on a private X
# server, ended with Escape once its frame loop runs. Rows that need no keyboard run
# orlunde_capture, which shows the pictures of every part in a second; a sample of them runs
# orlunde_console as well.
#   bad_content.sh GROUP CONSOLE_PROGRAM CAPTURE_PROGRAM DAMAGE_TOOL
# GROUP: effects, music, textures, meshes, tracks1, tracks2 (each half of the track files).
set -u
# Messages quote the bytes of a broken file: match them as bytes.
export LC_ALL=C
source "$(dirname "$(realpath "$0")")/../support/wait_for_exit.sh"
source "$(dirname "$(realpath "$0")")/../support/demo_windows.sh"

[ $# -ge 4 ] || { echo "usage: $0 GROUP CONSOLE_PROGRAM CAPTURE_PROGRAM DAMAGE_TOOL"; exit 2; }
group=$1
console=$(realpath "$2")
capture=$(realpath "$3")
damage_tool=$(realpath "$4")
root=$(pwd)

require_tools xdotool xvfb-run stdbuf import convert compare
own_display ORLUNDE_BAD_CONTENT_DISPLAY 1280x720x24 "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
rows=0
row=""
fail() {
    echo "FAIL [$row]: $*"
    failures=$((failures + 1))
}

# A data directory of symlinks to the real files, with $1 (a path under data/) damaged as $2
# says: missing, empty, short or random. Its parent folder goes to stdout.
make_data() {
    local file=$1 how=$2 dir
    dir=$(mktemp -d "$work/row.XXXX")
    cp -rs "$root/data" "$dir/data"
    rm -f "$dir/data/$file"
    if [ "$file/$how" = tarnvik.mp3/short ]; then
        # The tune's first twentieth (6.7 s), so that its end comes within seconds of the start.
        head -c $(($(stat -c %s "$root/data/$file") / 20)) "$root/data/$file" > "$dir/data/$file" || return 1
    elif [ "$how" != missing ]; then
        "$damage_tool" "$how" "$root/data/$file" "$dir/data/$file" || return 1
    fi
    echo "$dir"
}

# Presses $2 in the demo's window while process $1 runs; the window is looked up afresh.
press() {
    local window
    window=$(xdotool search --onlyvisible --name '^(Tovenmark|edit)$' 2> /dev/null | head -1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" 2> /dev/null
    xdotool key --clearmodifiers "$2"
}

# reap PID SECONDS: waits for the run PID to end and sets $rc to its exit code; a run still
# going after SECONDS is killed and sets rc=hang, with where it stood in $work/stack: its state
# (R running, S sleeping, T stopped, D in the kernel) and, where gdb is installed, its threads'
# stacks.
reap() {
    local pid=$1
    if ! wait_for_exit "$pid" "$2"; then
        echo "state: $(cut -d' ' -f3 "/proc/$pid/stat" 2> /dev/null)" > "$work/stack"
        command -v gdb > /dev/null &&
            gdb -p "$pid" -batch -ex 'thread apply all bt 12' >> "$work/stack" 2>&1
        kill -9 "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        rc=hang
        return
    fi
    wait "$pid"
    rc=$?
}

# run_row DIR: runs the console program in DIR past its dialog. Every "try again Y/N" prompt
# is answered with N. Once the frame loop has drawn its first hundred frames (the first
# "fps = " line) the screen goes to $work/shot.png and Escape ends the run, unless
# $music_ends (from expectations) says the music's end must end it. $dark says whether the
# head may be black. Sets $rc
# ("hang" when the program had to be killed); output in $work/out and $work/err.
run_row() {
    local dir=$1
    : > "$work/out"
    : > "$work/err"
    rm -f "$work/shot.png" "$work/stack"
    (cd "$dir" && exec stdbuf -oL -eL "$console" > "$work/out" 2> "$work/err") &
    local pid=$!
    local dialog
    if ! dialog=$(find_window '^skarnholt_vandrup$' "$pid" 60); then
        wait_for_exit "$pid" 10 || kill -9 "$pid" 2> /dev/null
        wait "$pid"
        rc=$?
        fail "no setup dialog; exit code $rc; stderr: $(head -c 400 "$work/err")"
        return
    fi
    leave_dialog "$pid" "$dialog"
    local answered=0 asked pressed=0 seen deadline=$((SECONDS + 120))
    while kill -0 "$pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do
        seen=$(size_of "$work/out")
        asked=$(grep -c 'try again Y/N' "$work/out")
        # N again when the prompt is still the last line a few seconds later: a press made
        # before the window had the focus is lost.
        if [ "$asked" -gt "$answered" ] ||
            { [ "$asked" -gt 0 ] && [ $((SECONDS - pressed)) -ge 5 ] &&
                tail -n 1 "$work/out" | grep -q 'try again Y/N'; }; then
            press "$pid" n
            answered=$asked
            pressed=$SECONDS
        fi
        grep -q '^fps = ' "$work/out" && break
        # The next line of output, or the few seconds after which N is pressed again.
        wait_for_output "$work/out" "$seen" "$pid" 5 ''
    done
    if [ -n "$music_ends" ]; then
        # No Escape: the run must end by itself when the music does.
        reap "$pid" 60
        return
    fi
    if grep -q '^fps = ' "$work/out"; then
        # A black screen is shot again after each further hundred frames, three times at
        # most, unless the row expects the head to be black.
        local shots=0 from
        while kill -0 "$pid" 2> /dev/null && [ $shots -lt 3 ]; do
            from=$(size_of "$work/out")
            import -display "$DISPLAY" -window root "$work/shot.png" 2> /dev/null
            shots=$((shots + 1))
            [[ " $dark " == *" 0 "* ]] && break
            if ! is_black "$work/shot.png"; then
                [ $shots -gt 1 ] && echo "note [$row]: the head was black in shot 1, not in shot $shots"
                break
            fi
            wait_for_output "$work/out" "$from" "$pid" 30 '^fps = '
        done
        deadline=$((SECONDS + 60))
        while kill -0 "$pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do
            press "$pid" Escape
            wait_for_exit "$pid" 5 && break
        done
    fi
    reap "$pid" 10
}

# run_capture DIR: the capture program in DIR, small and at two frames a second, with the
# pictures of the head (5 s), part one (20 s), the end screen (110 s) and the end still
# (125 s) in $work/shots. Sets $rc ("hang" when it had to be killed).
run_capture() {
    local dir=$1
    : > "$work/out"
    : > "$work/err"
    rm -rf "$work/shots" "$work/stack"
    mkdir -p "$work/shots"
    (cd "$dir" && exec "$capture" --width 320 --height 180 --msaa 0 --fps 2 --to 126 \
        --frames 5,20,110,125 --out "$work/shots" > "$work/out" 2> "$work/err") &
    reap $! 120
}

# The mean grey level of a picture, 0 (black) to 1.
mean_of() { convert "$1" -colorspace Gray -format '%[fx:mean]' info: 2> /dev/null; }
is_black() { awk -v m="$(mean_of "$1")" 'BEGIN { exit !(m == "" || m < 0.005) }'; }

# The name a texture file is registered under.
texture_name() {
    case $1 in
    backroundfx/surface.jpg) echo surface1 ;;
    endscreen/endscreen.jpg) echo endscreen ;;
    vignetting.png) echo vignetting ;;
    vignetting_?.png) echo "overlay${1:11:1}" ;;
    gris/augetext.JPG) echo eyes ;;
    loadingscreen/load_2.png) echo loady ;;
    esac
}

# The names registered after $1 in the same texture list: a failed load leaves them out too.
texture_names_after() {
    case $1 in
    surface1) echo "endscreen" ;;
    vignetting) echo "overlay1 overlay2 overlay3 overlay4 overlay5 overlay6" ;;
    overlay?) local n=${1#overlay} i; for i in $(seq $((n + 1)) 6); do echo -n "overlay$i "; done ;;
    eyes) echo loady ;;
    esac
}

# expectations FILE HOW: sets what the row must show.
#   want    a line that must stand on standard error (empty: none)
#   boxes   an extended regex every message-box line must match (empty: no box at all)
#   want_rc the exit code
#   dark    the parts (0-3) whose picture may be black
#   music_ends  set when the music runs out before the demo's end and must end the run
expectations() {
    local file=$1 how=$2 name names
    want="" boxes="" want_rc=0 dark="" music_ends=""
    case $file in
    *.fx)
        if [ "$how" = empty ] || [ "$file/$how" = gris/pig.fx/short ]; then
            # An empty effect file, or one whose first half holds no technique, compiles to an
            # effect without techniques: each begin on it says so. pig is begun on every frame
            # of the head, the others only in later parts.
            [ "$file" = gris/pig.fx ] && want="MessageBox [Effect->Begin] Begin[Ref == pig] Doesn't Have An Current Technique"
            boxes="^MessageBox \[Effect->Begin\] Begin\[Ref == [a-z0-9]+\] Doesn't Have An Current Technique$"
        else
            want="MessageBox [Shader Compilation Error In [data/$file]] "
            # The effects after the failing one in its list are not compiled; their lookups
            # show "No Match".
            boxes="^MessageBox \[(Shader Compilation Error In \[data/$file\]\] .*|No Match\] (pig|general|backgroundfx|part1))$"
        fi
        case $file in
        gris/pig.fx) dark="0" ;;
        general.fx) dark="0 1 2 3" ;;
        esac
        ;;
    *.mesh)
        if [ "$how" = missing ]; then
            want="MessageBox [Failed To Open The MeshFile] data/$file"
        else
            want="MessageBox [Invalid MeshFile] data/$file"
        fi
        boxes="^MessageBox \[(Failed To Open The|Invalid) MeshFile\] data/${file//./\\.}$"
        ;;
    *.track)
        # A track that cannot be read is silent: it stays empty and reads 0.0 everywhere.
        # Random keys may steer the camera anywhere, and the part to any number.
        [ "$how" = random ] && dark="0 1 2 3"
        ;;
    tarnvik.mp3)
        if [ "$how" != short ]; then
            want="*** error: failed to open tune"
            want_rc=255
        else
            # The first twentieth of the tune plays, and its end ends the demo by itself.
            music_ends=1
        fi
        ;;
    *)
        name=$(texture_name "$file")
        names="$name $(texture_names_after "$name")"
        want="MessageBox [TextureStack] InvalidData With $name"
        boxes="^MessageBox \[(TextureStack\] InvalidData With $name|No Match\] ($(echo $names | tr ' ' '|')))$"
        # A missing texture binds none, and sampling no texture gives opaque black: the head
        # is drawn with the loading screen's textures, part one is covered by its overlay,
        # and the end still shows the end screen's picture.
        case $name in
        eyes | loady) dark="0" ;;
        surface1 | endscreen) dark="3" ;;
        vignetting | overlay?) dark="1" ;;
        esac
        ;;
    esac
}

# check_row PROGRAM: the checks common to both programs, on $rc, $work/err and $work/out.
check_row() {
    if [ "$rc" = hang ]; then
        fail "still running at the limit; stdout: $(tail -c 300 "$work/out"); stderr: $(tail -c 300 "$work/err")"
        [ -s "$work/stack" ] && grep -E '^(state|#|Thread)' "$work/stack" | head -40
        return
    fi
    [ "$rc" = "$want_rc" ] || fail "exit code $rc, expected $want_rc; stderr: $(head -c 400 "$work/err")"
    grep -qE 'AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:' "$work/err" &&
        fail "sanitizer report: $(grep -m1 -E 'Sanitizer|runtime error:' "$work/err")"
    if [ -n "$want" ] && ! grep -qF -- "$want" "$work/err"; then
        fail "no line '$want'; stderr: $(head -c 400 "$work/err")"
    fi
    local unexpected
    if [ -n "$boxes" ]; then
        unexpected=$(grep -a '^MessageBox ' "$work/err" | grep -avE -- "$boxes" | head -3)
    else
        unexpected=$(grep -a '^MessageBox ' "$work/err" | head -3)
    fi
    [ -z "$unexpected" ] || fail "unexpected message boxes: $unexpected"
}

# console_row FILE HOW: one row through orlunde_console. The run is shot after its first
# hundred frames, which on a busy machine can come after the music has reached part one: so
# that the shot shows the head however fast the frames come, the copy goes without its part
# track (a missing track reads 0.0: the head throughout), unless the row is about that track.
console_row() {
    local dir
    row="console $1 $2"
    rows=$((rows + 1))
    dir=$(make_data "$1" "$2") || { fail "cannot make the data folder"; return; }
    [ "$1" = sync_part.track ] || rm -f "$dir/data/sync_part.track"
    expectations "$1" "$2"
    run_row "$dir"
    check_row
    if [ -n "$music_ends" ]; then
        grep -q '^the music ended at ' "$work/out" || fail "the end of the music did not end the run"
    elif [ "$want_rc" = 0 ] && [ "$rc" = 0 ]; then
        grep -q '^fps = ' "$work/out" || fail "the frame loop did not run"
        if [[ " $dark " != *" 0 "* ]]; then
            [ -s "$work/shot.png" ] && is_black "$work/shot.png" && fail "the head is black"
        fi
    fi
    [ "$want_rc" = 255 ] && ! grep -qxF 'Loading Demo....' "$work/out" && fail "the content was not loaded first"
    rm -rf "$dir"
}

# capture_row FILE HOW: one row through orlunde_capture.
capture_row() {
    local dir part shot
    row="capture $1 $2"
    rows=$((rows + 1))
    dir=$(make_data "$1" "$2") || { fail "cannot make the data folder"; return; }
    expectations "$1" "$2"
    run_capture "$dir"
    check_row
    if [ "$rc" = 0 ]; then
        part=0
        for moment in 000010 000040 000220 000250; do
            shot=$work/shots/frame_$moment.png
            if [ ! -s "$shot" ]; then
                fail "no picture $moment"
            elif [[ " $dark " != *" $part "* ]] && is_black "$shot"; then
                fail "the picture of part $part is black"
            fi
            part=$((part + 1))
        done
        # Without its keys the part track reads 0.0 throughout: every picture is the head's.
        if [ "$1" = sync_part.track ] && { [ "$2" = missing ] || [ "$2" = empty ]; }; then
            for moment in 000040 000220 000250; do
                [ "$(compare -metric AE "$work/shots/frame_000010.png" "$work/shots/frame_$moment.png" \
                    null: 2>&1)" = 0 ] || fail "the picture at frame $moment is not the head's"
            done
        fi
    fi
    rm -rf "$dir"
}

damages="missing empty short random"
textures="backroundfx/surface.jpg endscreen/endscreen.jpg vignetting.png vignetting_1.png
    vignetting_2.png vignetting_3.png vignetting_4.png vignetting_5.png vignetting_6.png
    gris/augetext.JPG loadingscreen/load_2.png"
meshes="gris/h.SCENEauge2_3.mesh gris/gris.SCENEgrismesh_1.mesh gris/gris.SCENEkjeft_0.mesh
    gris/gris.SCENEnasabor_7.mesh gris/gris.SCENEring_2.mesh gris/gris.SCENEtann_8.mesh
    part_1/shape2.SCENEStar01.mesh"
tracks=$(cd "$root/data" && ls sync_*.track)
[ -n "$tracks" ] || { echo "no track files in $root/data"; exit 1; }

started=$SECONDS
case $group in
effects)
    for file in gris/pig.fx general.fx backroundfx/backgroundfx.fx part_1/part_1.fx; do
        for how in $damages; do console_row "$file" "$how"; done
    done
    ;;
music)
    for how in $damages; do console_row tarnvik.mp3 "$how"; done
    ;;
textures)
    for file in $textures; do
        for how in $damages; do capture_row "$file" "$how"; done
    done
    console_row backroundfx/surface.jpg short
    console_row vignetting_3.png random
    console_row gris/augetext.JPG missing
    ;;
meshes)
    for file in $meshes; do
        for how in $damages; do capture_row "$file" "$how"; done
    done
    console_row gris/gris.SCENEring_2.mesh short
    console_row part_1/shape2.SCENEStar01.mesh random
    ;;
tracks1 | tracks2)
    # Half of the track files each, so that the two run side by side.
    count=$(echo "$tracks" | wc -l)
    if [ "$group" = tracks1 ]; then
        tracks=$(echo "$tracks" | head -n $((count / 2)))
        console_row sync_part.track random
    else
        tracks=$(echo "$tracks" | tail -n +$((count / 2 + 1)))
        console_row sync_camera_1.track missing
    fi
    for file in $tracks; do
        for how in $damages; do capture_row "$file" "$how"; done
    done
    ;;
row)
    # One row, to look at: row FILE HOW console|capture (the output stays in the folder
    # ORLUNDE_BAD_CONTENT_KEEP names).
    shift 4
    "${3}_row" "$1" "$2"
    [ -n "${ORLUNDE_BAD_CONTENT_KEEP:-}" ] && cp "$work"/out "$work"/err "$ORLUNDE_BAD_CONTENT_KEEP"/
    ;;
*)
    echo "unknown group '$group'"
    exit 2
    ;;
esac

echo "$group: $rows rows in $((SECONDS - started)) s"
if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all $group rows passed"
