# Sourced by the look tools: a private Xvfb, the built app started on a home of the tool's, and grabs
# of the whole screen. Expects $1 (build folder, default build/release) and $2 (output folder).
set -u
build=${1:-build/release}
out=${2:-/tmp/glimmerdeck-look}
app="$(cd "$build" && pwd)/src/app/Glimmerdeck"
mkdir -p "$out"
work=$(mktemp -d)
app_pid=
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((90 + $$ % 50))
Xvfb $display -screen 0 1440x900x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
mkdir -p "$work/run" && chmod 700 "$work/run"

# The app and the bridge take the home from the password database (the launcher and the endpoint file
# live there): a password file of our own, through nss_wrapper, points it at the tool's home too.
# Run it in a subshell: it execs the command, so the subshell's pid is the command's.
with_home() { # home, command...
    h=$1; shift
    printf '%s:x:%s:%s:Look:%s:/bin/sh\n' "$(id -un)" "$(id -u)" "$(id -g)" "$h" >"$work/passwd"
    printf '%s:x:%s:\n' "$(id -gn)" "$(id -g)" >"$work/group"
    HOME="$h" LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libnss_wrapper.so NSS_WRAPPER_PASSWD="$work/passwd" \
        NSS_WRAPPER_GROUP="$work/group" XDG_RUNTIME_DIR="$work/run" \
        exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME "$@"
}
start_app() { # home, extra environment
    (with_home "$1" DISPLAY=$display QT_QPA_PLATFORM=xcb ${2:-} "$app") >"$work/app.log" 2>&1 &
    app_pid=$!
    sleep 10
}
grab() { DISPLAY=$display import -window root "$out/$1"; }
# A fresh home opens on the first run's welcome step; the tools that look past it skip the set-up: with
# the app stopped, the home's settings get what finishing it with the photo library (the Pictures
# folder's Screenshots) and the Desktop as sources leaves, tagged as the app stores its values (b: a
# flag, s: a text). With "introduction" as the second argument the introduction to naming shows at the
# next launch; without, it counts as seen.
complete_setup() { # home [introduction]
    ini="$1/.config/qvx/Glimmerdeck.ini"
    mkdir -p "$1/.config/qvx"
    cat >"$work/setup.ini" <<INI
hasCompletedOnboarding=b:true
PhotosLibraryEnabled=b:true
DesktopFolderBookmark=@ByteArray({\\"path\\":\\"$1/Desktop\\"})
DesktopFolderPath=s:$1/Desktop
INI
    [ "${2:-}" = introduction ] || echo 'HasSeenScreenshotNamingIntroduction=b:true' >>"$work/setup.ini"
    if grep -q '^\[General\]' "$ini" 2>/dev/null; then
        sed -i "/^\[General\]/r $work/setup.ini" "$ini"
    else
        { echo '[General]'; cat "$work/setup.ini"; } >>"$ini"
    fi
}
# A screenshot-like PNG: file, size, hue, headline, second line.
draw_shot() {
    convert -size "$2" "xc:hsl($3,40%,92%)" -fill '#202020' -font DejaVu-Sans -pointsize 48 -annotate +60+120 "$4" \
        -pointsize 32 -annotate +60+200 "$5" "$1"
}
