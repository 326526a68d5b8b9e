#!/bin/bash
# The Debian packages of `make deb` (in DEB_DIR, build/deb): lintian finds no error and no
# warning; each package holds exactly its files; and extracted together into a scratch root,
# as dpkg would lay them out, they work from there: the programs and the Python module render
# a reference vector block for block, a C program builds against the -dev package with its
# pkg-config flags and runs with the shared library (SONAME libtickplay.so.1), GStreamer loads
# the plugin and decodes a module to tickplay-render's samples, the manual pages pass groff
# and the desktop knows the type of module images and that tickplay opens it.
#
#   debian_packages_test.sh DEB_DIR
set -euo pipefail

deb_dir=$(cd "${1:?usage: debian_packages_test.sh DEB_DIR}" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
vectors=$src/tests/data/vectors
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
work=$(mktemp -d "${TMPDIR:-/tmp}/tickplay-debs-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
lib=$root/usr/lib/$multiarch
python=/usr/bin/python3

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

deb_of() { echo "$deb_dir/${1}_${version}_${arch}.deb"; }

# ---- lintian ----
changes=$deb_dir/tickplay_${version}_${arch}.changes
[ -f "$changes" ] || fail "no $changes (make deb)"
# As a user: lintian warns about running as root.
lintian_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod -R a+rX "$deb_dir"
    lintian_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
fi
chmod a+rwx "$work"
"${lintian_user[@]}" lintian --fail-on error,warning --display-info "$changes" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt"; fail "lintian"; }
echo "lintian: $(grep -c . "$work/lintian.txt" || true) lines, no error or warning:"
cat "$work/lintian.txt"

# ---- Each file in the package where it belongs ----
# Every path the package holds but its directories: files and symbolic links ("a -> b").
contents() {
    dpkg-deb --contents "$(deb_of "$1")" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +\.\//, ""); print }' | sort
}

expect_contents() {
    local package=$1
    shift
    printf '%s\n' "$@" "usr/share/doc/$package/changelog.gz" "usr/share/doc/$package/copyright" | sort >"$work/expected"
    contents "$package" >"$work/got"
    diff -u "$work/expected" "$work/got" >"$work/diff" || { cat "$work/diff"; fail "$package holds other files"; }
}

expect_contents tickplay \
    usr/bin/tickplay usr/bin/tickplay-pack usr/bin/tickplay-render usr/bin/tickplay-songc \
    usr/share/applications/tickplay.desktop \
    usr/share/bash-completion/completions/tickplay usr/share/bash-completion/completions/tickplay-pack \
    usr/share/bash-completion/completions/tickplay-render usr/share/bash-completion/completions/tickplay-songc \
    usr/share/doc/tickplay/README.md.gz usr/share/doc/tickplay/song-format.md.gz \
    usr/share/icons/hicolor/scalable/apps/tickplay.svg \
    usr/share/man/man1/tickplay.1.gz usr/share/man/man1/tickplay-pack.1.gz \
    usr/share/man/man1/tickplay-render.1.gz usr/share/man/man1/tickplay-songc.1.gz \
    usr/share/metainfo/org.example.tickplay.metainfo.xml usr/share/mime/packages/tickplay.xml
expect_contents libtickplay1 "usr/lib/$multiarch/libtickplay.so.$version" \
    "usr/lib/$multiarch/libtickplay.so.1 -> libtickplay.so.$version"
expect_contents libtickplay-dev usr/include/tickplay/tickplay.h \
    "usr/lib/$multiarch/cmake/tickplay/tickplayConfig.cmake" \
    "usr/lib/$multiarch/cmake/tickplay/tickplayConfigVersion.cmake" \
    "usr/lib/$multiarch/cmake/tickplay/tickplayTargets-none.cmake" \
    "usr/lib/$multiarch/cmake/tickplay/tickplayTargets.cmake" \
    "usr/lib/$multiarch/libtickplay.a" "usr/lib/$multiarch/libtickplay.so -> libtickplay.so.1" \
    "usr/lib/$multiarch/pkgconfig/tickplay.pc"
expect_contents gstreamer1.0-tickplay "usr/lib/$multiarch/gstreamer-1.0/libgsttickplay.so"
pyext=$($python -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
expect_contents python3-tickplay "usr/lib/python3/dist-packages/tickplay$pyext"

# The packages that use the shared library name it; the programs carry the engine.
for package in gstreamer1.0-tickplay python3-tickplay; do
    dpkg-deb --field "$(deb_of $package)" Depends | grep -q "libtickplay1 (>= $version)" ||
        fail "$package does not depend on libtickplay1 (>= $version)"
done
if dpkg-deb --field "$(deb_of tickplay)" Depends | grep -q libtickplay; then fail "tickplay depends on the library"; fi
dpkg-deb --field "$(deb_of gstreamer1.0-tickplay)" Gstreamer-Decoders | grep -qx 'audio/x-hvl' ||
    fail "gstreamer1.0-tickplay names no decoder for audio/x-hvl"
echo "packages: every file where it belongs"

# ---- Extracted into a scratch root ----
for package in tickplay libtickplay1 libtickplay-dev gstreamer1.0-tickplay python3-tickplay; do
    dpkg-deb --extract "$(deb_of $package)" "$root"
done
export LD_LIBRARY_PATH=$lib

# The blocks of a raw render against a reference list: one SHA-256 per block.
check_blocks() {
    rm -rf "$work/blocks" && mkdir "$work/blocks"
    split -b 3528 -a 5 "$1" "$work/blocks/b"
    (cd "$work/blocks" && sha256sum b*) | cut -d ' ' -f 1 | cmp -s - <(grep -v '^#' "$2") ||
        fail "$1 differs from $2"
}

"$root/usr/bin/tickplay-render" --quiet --raw "$vectors/v301.hvl" "$work/v301.raw"
check_blocks "$work/v301.raw" "$vectors/v301.sha256"
[ "$("$root/usr/bin/tickplay" --version)" = "tickplay $version" ] || fail "tickplay --version"

soname=$(readelf -d "$lib/libtickplay.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtickplay.so.1 ] || fail "SONAME $soname"
flags=$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs tickplay)
[ "$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --modversion tickplay)" = "$version" ] || fail "tickplay.pc version"
# shellcheck disable=SC2086 # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/c_api_test" "$src/tests/api/c_api_test.c" $flags
grep -q 'NEEDED.*libtickplay\.so\.1' <<<"$(readelf -d "$work/c_api_test")" || fail "the C program does not load libtickplay.so.1"
"$work/c_api_test" "$vectors/v338.hvl" "$(grep -vc '^#' "$vectors/v338.sha256")" 1 "$work/v338.raw"
check_blocks "$work/v338.raw" "$vectors/v338.sha256"
echo "programs and library: the reference blocks, SONAME $soname, pkg-config $flags"

PYTHONPATH=$root/usr/lib/python3/dist-packages $python - "$root" "$vectors/v301.hvl" "$work/v301.raw" <<'PYTHON'
import pathlib, sys
import tickplay
assert tickplay.__file__.startswith(sys.argv[1]), tickplay.__file__
song = tickplay.load(sys.argv[2])
raw = pathlib.Path(sys.argv[3]).read_bytes()
assert song.render(len(raw) // 4).astype("<i2").tobytes() == raw, "the Python module renders other frames"
try:
    tickplay.load(b"HVL")
except tickplay.Error as error:
    assert str(error) == "truncated", error
PYTHON
echo "python3-tickplay: imports from the scratch root and renders the reference frames"

export GST_PLUGIN_SYSTEM_PATH_1_0=$lib/gstreamer-1.0:/usr/lib/$multiarch/gstreamer-1.0
export GST_REGISTRY=$work/registry.bin
gst-inspect-1.0 tickplaydec >"$work/inspect.txt" 2>&1 || { cat "$work/inspect.txt"; fail "gst-inspect-1.0 tickplaydec"; }
grep -q "$lib/gstreamer-1.0/libgsttickplay.so" "$work/inspect.txt" || fail "GStreamer loaded another plugin"
gst-launch-1.0 -q filesrc location="$vectors/v301.hvl" ! decodebin ! audioconvert ! \
    audio/x-raw,format=S16LE,rate=44100,channels=2 ! filesink location="$work/gst.raw"
cmp "$work/gst.raw" "$work/v301.raw" || fail "decodebin's samples differ from tickplay-render's"
echo "gstreamer1.0-tickplay: decodebin gives tickplay-render's samples"

for page in "$root"/usr/share/man/man1/*.1.gz; do
    zcat "$page" | groff -man -ww -z 2>"$work/groff.txt" || fail "groff on $page"
    [ ! -s "$work/groff.txt" ] || { cat "$work/groff.txt"; fail "groff warns about $page"; }
done

share=$root/usr/share
desktop-file-validate "$share/applications/tickplay.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$share/metainfo/org.example.tickplay.metainfo.xml" >"$work/appstream.txt" ||
    { cat "$work/appstream.txt"; fail "appstreamcli validate"; }
# A desktop session of its own: its data in the scratch root, nothing of the user's.
xdg() {
    env -i PATH=/usr/bin:/bin HOME="$work" XDG_DATA_HOME="$share" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_DIRS=/usr/share "$@"
}
xdg update-mime-database "$share/mime"
xdg update-desktop-database "$share/applications"
cp "$vectors/v301.hvl" "$work/tune.hvl"
cp "$vectors/v301.hvl" "$work/tune-without-extension"
for file in tune.hvl tune-without-extension; do
    [ "$(cd "$work" && xdg xdg-mime query filetype "$file")" = audio/x-hvl ] || fail "xdg-mime: the type of $file"
done
[ "$(xdg xdg-mime query default audio/x-hvl)" = tickplay.desktop ] || fail "xdg-mime: the default for audio/x-hvl"
echo "desktop: $share/mime knows audio/x-hvl, tickplay.desktop opens it"
echo "debian packages: all good"
