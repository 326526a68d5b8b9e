#!/bin/bash
# End-to-end tests of the Windows programs under Wine, compared with the Linux build:
#   e2e.sh CASE        (ctest runs one case per test; see tests/windows/CMakeLists.txt)
# TICKPLAY_WINDOWS_DIR: the Windows build tree; TICKPLAY_HOST_DIR: the Linux build tree;
# TICKPLAY_WINE_RUN: tools/windows/wine-run. Every case works in a directory of its own and
# every run is bounded in time: a program that hangs is killed and the case fails.
set -euo pipefail

win="${TICKPLAY_WINDOWS_DIR:?}"
host="${TICKPLAY_HOST_DIR:?}"
wine_run="${TICKPLAY_WINE_RUN:?}"
readonly kHeaderBytes=44
readonly kBlockBytes=3528
readonly kRunSeconds=600  # the longest run: the carried song through Wine's ALSA driver at about 4x real time

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for program in tickplay tickplay-render; do
  [ -x "$host/$program" ] || fail "no Linux $program in $host (build it first: make build)"
  [ -f "$win/$program.exe" ] || fail "no $program.exe in $win (make windows)"
done

data="$(cd "$(dirname "$0")/../data" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/tickplay-windows-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A Windows program under Wine, with a time limit.
run_windows() {
  local program="$1"
  shift
  timeout -k 5 "$kRunSeconds" "$wine_run" "$win/$program.exe" "$@"
}

# The Linux player's capture of the carried song (fast output), at linux/capture.wav.
linux_capture() {
  mkdir -p linux
  (cd linux && TICKPLAY_OUTPUT=fast timeout "$kRunSeconds" "$host/tickplay" capture.wav >stdout.txt) ||
    fail "the Linux player failed"
}

u32_at() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }

# A WAV as the player writes it: 44-byte header whose sizes match the file, whole blocks, at
# least eight of them.
expect_complete_wav() {
  local file="$1" size data
  [ -f "$file" ] || fail "no WAV at $file"
  size=$(stat -c %s "$file")
  data=$(u32_at "$file" 40)
  [ "$data" -eq $((size - kHeaderBytes)) ] || fail "$file: data size $data in the header, $((size - kHeaderBytes)) in the file"
  [ "$(u32_at "$file" 4)" -eq $((data + 36)) ] || fail "$file: RIFF size does not match the data size"
  [ $((data % kBlockBytes)) -eq 0 ] || fail "$file: $data data bytes are not whole blocks"
  [ "$data" -ge $((8 * kBlockBytes)) ] || fail "$file: fewer than eight blocks"
}

pcm_of() { tail -c +$((kHeaderBytes + 1)) "$1"; }

# True when file $1 is the first bytes of file $2.
is_prefix() { cmp -s -n "$(stat -c %s "$1")" "$1" "$2" && [ "$(stat -c %s "$1")" -le "$(stat -c %s "$2")" ]; }

# Checks that the sound device got every captured frame, in order: tap.raw must be the PCM of
# capture file $1 ($2 = whole: all of it; prefix: its start, after a stop), with nothing else
# in between but silent frames. Wine's mixer adds those on its own: when a stream starts with
# less than one of its 10 ms periods in hand it plays a lead-in of silence first (seen here under
# load as 441 zero frames after the first block). Any other difference fails.
expect_device_got() {
  local capture="$1" mode="$2"
  pcm_of "$capture" | od -An -v -tx4 -w4 >captured.frames
  od -An -v -tx4 -w4 tap.raw | awk -v captured=captured.frames -v mode="$mode" '
    function next_captured() { have = (getline wanted < captured) > 0; sub(/^ +/, "", wanted) }
    BEGIN { next_captured() }
    have && $1 == wanted { ++played; next_captured(); next }
    $1 == "00000000" { ++silence; next }
    { printf "frame %d of the device stream is not the next captured frame\n", NR; bad = 1; exit 1 }
    END {
      if (bad) exit 1
      if (mode == "whole" && have) { printf "the device got only %d of the captured frames\n", played; exit 1 }
      printf "device stream: %d captured frames in order, %d frames of silence added by the mixer\n", played, silence
    }' || fail "what reached the sound device is not the capture"
}

# An ALSA configuration whose default device is the file plugin over the null device: the
# stream Wine's ALSA driver plays lands byte for byte in tap.raw, as fast as it comes.
write_alsa_tap_config() {
  cat >asound.conf <<EOF
pcm.!default { type file slave.pcm { type null } file "$work/tap.raw" format "raw" }
EOF
}

case_fast_capture_matches_linux() {
  linux_capture
  TICKPLAY_OUTPUT=fast run_windows tickplay capture.wav >stdout.txt || fail "tickplay.exe exited with $?"
  cmp capture.wav linux/capture.wav || fail "the Windows capture differs from the Linux capture"
  cmp stdout.txt linux/stdout.txt || fail "the Windows console lines differ from the Linux ones"
  [ ! -e w.tmp ] || fail "w.tmp left behind"
}

case_render_matches_linux() {
  cp "$host/song.hvl" song.hvl
  "$host/tickplay-render" --quiet song.hvl linux.wav || fail "the Linux tickplay-render failed"
  echo "an older file" >windows.wav
  run_windows tickplay-render --quiet song.hvl windows.wav || fail "tickplay-render.exe exited with $?"
  cmp windows.wav linux.wav || fail "the Windows render differs from the Linux render"
  # Standard output is binary: no line end is rewritten.
  run_windows tickplay-render --quiet --raw song.hvl - >windows.raw || fail "tickplay-render.exe --raw - failed"
  cmp windows.raw <(pcm_of linux.wav) || fail "raw PCM on standard output differs from the WAV's data"
  # The module on standard input; the module itself as the output is refused and left as it was.
  run_windows tickplay-render --quiet - stdin.wav <song.hvl || fail "tickplay-render.exe - failed"
  cmp stdin.wav linux.wav || fail "the render of a module on standard input differs"
  local status=0
  run_windows tickplay-render --quiet song.hvl song.hvl 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "OUTPUT that is the MODULE exited with $status"
  cmp song.hvl "$host/song.hvl" || fail "the module was written over"
  rm -f stdin.wav stderr.txt
  # A rejected module leaves nothing behind.
  head -c 100 song.hvl >truncated.hvl
  local before after
  before=$(ls -A)
  if run_windows tickplay-render --quiet truncated.hvl truncated.wav 2>stderr.txt; then
    fail "a truncated module was accepted"
  fi
  after=$(ls -A)
  [ "$before" = "$(echo "$after" | grep -v '^stderr.txt$')" ] || fail "a failed render left files: $after"
}

case_waveout_tap_matches_capture() {
  linux_capture
  write_alsa_tap_config
  ALSA_CONFIG_PATH="$work/asound.conf" TICKPLAY_OUTPUT=waveout run_windows tickplay capture.wav >stdout.txt ||
    fail "tickplay.exe on waveOut exited with $?"
  cmp capture.wav linux/capture.wav || fail "the capture on waveOut differs from the Linux capture"
  [ -f tap.raw ] || fail "nothing reached the sound device"
  expect_device_got capture.wav whole
}

case_ctrl_c_completes_capture() {
  linux_capture
  write_alsa_tap_config
  # timeout passes the SIGINT it gets on to the Wine process.
  ALSA_CONFIG_PATH="$work/asound.conf" TICKPLAY_OUTPUT=waveout \
    timeout --foreground -k 5 "$kRunSeconds" "$wine_run" "$win/tickplay.exe" capture.wav >stdout.txt 2>stderr.txt &
  local pid=$! waited=0
  # Ctrl-C once playback runs: the banner's two lines follow "Saving to wav".
  while [ "$(wc -l <stdout.txt)" -lt 3 ]; do
    kill -0 "$pid" 2>/dev/null || fail "tickplay.exe ended before it was interrupted"
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt $((kRunSeconds * 10)) ] || { kill -KILL "$pid"; fail "no banner"; }
  done
  sleep 0.5
  kill -INT "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "tickplay.exe exited with $status after Ctrl-C"
  [ "$(grep -cx aborted stdout.txt)" -eq 1 ] || fail "expected one 'aborted' line: $(cat stdout.txt)"
  expect_complete_wav capture.wav
  pcm_of capture.wav >captured.raw
  pcm_of linux/capture.wav >whole.raw
  [ "$(stat -c %s captured.raw)" -lt "$(stat -c %s whole.raw)" ] || fail "the song played to its end: no stop seen"
  is_prefix captured.raw whole.raw || fail "the interrupted capture is not the start of the song"
  expect_device_got capture.wav prefix
  [ ! -e w.tmp ] || fail "w.tmp left behind"
}

# Ctrl-C (SIGINT to the Wine process) during tickplay-render's writing pass: the console stop
# removes the temporary file beside the output, and nothing else is left.
case_render_ctrl_c_leaves_nothing() {
  cp "$host/song.hvl" song.hvl
  timeout --foreground -k 5 "$kRunSeconds" "$wine_run" "$win/tickplay-render.exe" --quiet --raw --blocks 300000 \
    song.hvl big.raw 2>stderr.txt &
  local pid=$! waited=0 temp=""
  # The signal goes once the temporary file beside big.raw has data: the writing pass runs.
  while [ -z "$temp" ] || [ ! -s "$temp" ]; do
    kill -0 "$pid" 2>/dev/null || fail "tickplay-render.exe ended before it was interrupted"
    sleep 0.05
    temp=$(ls -A | grep '^\.big\.raw\..*\.tmp$' | head -n 1 || true)
    waited=$((waited + 1))
    [ "$waited" -lt $((kRunSeconds * 20)) ] || { kill -KILL "$pid"; fail "no temporary file was seen"; }
  done
  kill -INT "$pid"
  # The default console handling ends the program (Wine reports that end as status 0): the
  # output never appears, and its temporary file is gone.
  wait "$pid" || true
  local left
  left=$(ls -A | grep -v -e '^song.hvl$' -e '^stderr.txt$' || true)
  [ -z "$left" ] || fail "Ctrl-C left files behind: $left"
}

# Names at the limit of 255 per name: the temporary name beside them is shortened to fit, and
# one longer is refused with nothing created.
case_long_names() {
  linux_capture
  local name render_name
  name="$(printf 'n%.0s' $(seq 251)).wav"
  render_name="$(printf 'r%.0s' $(seq 251)).wav"
  TICKPLAY_OUTPUT=fast run_windows tickplay "$name" >stdout.txt || fail "tickplay.exe exited with $?"
  cmp "$name" linux/capture.wav || fail "the capture under a 255-character name differs"
  run_windows tickplay-render --quiet "$host/song.hvl" "$render_name" || fail "tickplay-render.exe exited with $?"
  cmp "$render_name" linux/capture.wav || fail "the render under a 255-character name differs"
  local status=0
  run_windows tickplay-render --quiet "$host/song.hvl" "x$render_name" 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "a 256-character name exited with $status"
  [ "$(ls -A | grep -v -e '^linux$' -e '^stdout.txt$' -e '^stderr.txt$' | sort)" = "$(printf '%s\n' "$name" "$render_name" | sort)" ] ||
    fail "files left: $(ls -A)"
}

case_non_ascii_paths() {
  linux_capture
  local name='Ünïcødé ψυχή 日本 – capture.wav'
  TICKPLAY_OUTPUT=fast run_windows tickplay "$name" >stdout.txt || fail "tickplay.exe exited with $?"
  [ -f "$name" ] || fail "no file under the name given: $(ls)"
  cmp "$name" linux/capture.wav || fail "the capture under a non-ASCII name differs"
  grep -qxF "Saving to wav '$name'" stdout.txt || fail "the path is not echoed as given: $(head -1 stdout.txt)"

  mkdir 'папка ψ'
  cp "$host/song.hvl" 'папка ψ/песня.hvl'
  run_windows tickplay-render --quiet 'папка ψ/песня.hvl' 'папка ψ/音.wav' || fail "tickplay-render.exe exited with $?"
  "$host/tickplay-render" --quiet "$host/song.hvl" linux.wav
  cmp 'папка ψ/音.wav' linux.wav || fail "the render under non-ASCII names differs"
}

# The capture's file rules with Windows paths: the NUL device is written directly and never
# renamed over, an existing file is replaced by the complete WAV, and a "w.tmp" that was there
# first is neither used nor removed.
case_capture_files() {
  linux_capture
  TICKPLAY_OUTPUT=fast run_windows tickplay NUL >stdout.txt || fail "capturing to NUL exited with $?"
  run_windows tickplay-render --quiet "$host/song.hvl" NUL || fail "rendering to NUL exited with $?"
  [ -z "$(ls -A | grep -v -e '^stdout.txt$' -e '^linux$')" ] || fail "writing to NUL left files: $(ls -A)"

  printf 'RIFF\0\0\0\0WAVEan older capture' >existing.wav
  TICKPLAY_OUTPUT=fast run_windows tickplay existing.wav >stdout.txt || fail "replacing a WAV file exited with $?"
  cmp existing.wav linux/capture.wav || fail "the existing WAV file was not replaced by the capture"

  # Refused before anything plays, and left as it was: a file that is not a WAV (taken as a module
  # that is none), a directory (a folder without modules).
  echo "my notes" >notes.txt
  mkdir folder.wav
  local target status
  for target in notes.txt folder.wav; do
    status=0
    TICKPLAY_OUTPUT=fast run_windows tickplay "$target" >stdout.txt 2>stderr.txt || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status for the WAV path $target"
    [ "$(tr -d '\r' <stdout.txt)" = ":-(" ] || fail "$target was not refused before playback: $(cat stdout.txt)"
    grep -q -e "notes.txt: not a module image" -e "folder.wav: no module in this folder" stderr.txt ||
      fail "no reason given for $target: $(cat stderr.txt)"
  done
  [ "$(cat notes.txt)" = "my notes" ] || fail "a file that is not a WAV was changed"
  [ -d folder.wav ] && [ -z "$(ls -A folder.wav)" ] || fail "the directory was changed"
  [ ! -e w.tmp ] || fail "a refused capture left w.tmp"
  rmdir folder.wav

  echo "not ours" >w.tmp
  status=0
  TICKPLAY_OUTPUT=fast run_windows tickplay new.wav >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status with a w.tmp already there"
  [ "$(cat w.tmp)" = "not ours" ] || fail "the w.tmp that was there first was changed"
  [ ! -e new.wav ] || fail "a WAV appeared although the capture was refused"
}

case_no_sound_device() {
  : >empty.conf  # ALSA with no devices at all: waveOutOpen finds none
  local status=0
  ALSA_CONFIG_PATH="$work/empty.conf" TICKPLAY_OUTPUT=waveout run_windows tickplay >stdout.txt 2>stderr.txt ||
    status=$?
  [ "$status" -eq 1 ] || fail "exit status $status without a sound device"
  [ "$(cat stdout.txt)" = ":-(" ] || fail "standard output: $(cat stdout.txt)"
  grep -q "waveOut: this system has no sound output device" stderr.txt || fail "no reason given: $(cat stderr.txt)"
}

# A song packed into tickplay.exe (by the Linux tickplay-pack, and by tickplay-pack.exe with the
# player beside it) plays and captures what tickplay-short.exe, the player built with that song,
# does; a packed copy cut by one byte is refused.
case_packed_player_matches_built() {
  [ -x "$host/tickplay-pack" ] || fail "no Linux tickplay-pack in $host (make build)"
  cp "$data/vectors/v301.hvl" song.hvl
  cp "$data/short_song_banner.txt" banner.txt
  "$host/tickplay-pack" --player "$win/tickplay.exe" --banner banner.txt song.hvl packed.exe ||
    fail "the Linux tickplay-pack failed"
  run_windows tickplay-pack --banner banner.txt song.hvl packed-here.exe || fail "tickplay-pack.exe exited with $?"
  cmp packed.exe packed-here.exe || fail "tickplay-pack.exe packed another copy than the Linux tickplay-pack"

  mkdir built packed
  (cd built && TICKPLAY_OUTPUT=fast timeout -k 5 "$kRunSeconds" "$wine_run" "$win/tests/tickplay-short.exe" capture.wav \
    >stdout.txt) || fail "tickplay-short.exe exited with $?"
  (cd packed && TICKPLAY_OUTPUT=fast timeout -k 5 "$kRunSeconds" "$wine_run" ../packed.exe capture.wav >stdout.txt) ||
    fail "the packed tickplay.exe exited with $?"
  expect_complete_wav packed/capture.wav
  cmp packed/capture.wav built/capture.wav || fail "the packed player's capture differs from the built player's"
  cmp packed/stdout.txt built/stdout.txt || fail "the packed player's console lines differ from the built player's"

  head -c -1 packed.exe >cut.exe
  local status=0
  TICKPLAY_OUTPUT=fast timeout -k 5 "$kRunSeconds" "$wine_run" ./cut.exe cut.wav >stdout.txt 2>stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status for a cut packed player"
  [ "$(cat stdout.txt)" = ":-(" ] || fail "standard output: $(cat stdout.txt)"
  grep -q "packed song is missing" stderr.txt || fail "no reason given: $(cat stderr.txt)"
  [ ! -e cut.wav ] && [ ! -e w.tmp ] || fail "a refused packed player left files: $(ls)"
}

# A module named on the command line: played and captured as the Linux player does, with its
# title and file name as the banner; the carried song's image is the module here.
case_module_operand() {
  mkdir linux
  cp "$host/song.hvl" tune.hvl
  cp "$host/song.hvl" linux/tune.hvl
  (cd linux && "$host/tickplay" -d fast tune.hvl tune.wav >stdout.txt) || fail "the Linux player failed"
  run_windows tickplay -d fast tune.hvl tune.wav >stdout.txt || fail "tickplay.exe exited with $?"
  cmp tune.wav linux/tune.wav || fail "the Windows capture of the module differs from the Linux one"
  cmp <(tr -d '\r' <stdout.txt) linux/stdout.txt || fail "the banner differs: $(cat stdout.txt)"
  grep -qx "tune.hvl" stdout.txt || fail "the banner does not name the file"
  cmp tune.hvl "$host/song.hvl" || fail "the module was changed"
}

# A list of two modules, one a playlist entry with a Windows path, captured in one WAV: the Linux
# player's capture and console lines, which are tickplay-render's renders one after the other.
case_list_of_two_modules_captured() {
  mkdir linux mods
  cp "$host/song.hvl" first.hvl
  cp "$data/vectors/v301.hvl" mods/second.hvl
  printf '# two\r\nmods\\second.hvl\r\n' >list.m3u
  cp first.hvl linux/first.hvl
  mkdir linux/mods
  cp mods/second.hvl linux/mods/second.hvl
  (cd linux && "$host/tickplay" -d fast first.hvl mods/second.hvl list.wav >stdout.txt) || fail "the Linux player failed"
  run_windows tickplay -d fast first.hvl list.m3u list.wav >stdout.txt || fail "tickplay.exe exited with $?"
  cmp list.wav linux/list.wav || fail "the Windows capture of the list differs from the Linux one"
  [ "$(tr -d '\r' <stdout.txt | sed 's/\\/\//g')" = "$(cat linux/stdout.txt)" ] ||
    fail "the banners differ: $(cat stdout.txt)"
  "$host/tickplay-render" --quiet first.hvl one.wav && "$host/tickplay-render" --quiet mods/second.hvl two.wav ||
    fail "tickplay-render failed"
  cmp <(pcm_of list.wav) <(pcm_of one.wav; pcm_of two.wav) || fail "the capture is not the two renders in order"
  [ ! -e w.tmp ] || fail "w.tmp left behind"
}

# The collection mode: a folder with a subfolder into -o DIR on several threads, stems, --info
# --json, the same files as the Linux build's; the formats this build lacks are refused, and
# --help says it writes WAV and raw only.
case_render_collection_matches_linux() {
  mkdir -p mods/sub
  cp "$host/song.hvl" mods/song.hvl
  cp "$data/vectors/v301.hvl" mods/sub/v301.hvl
  "$host/tickplay-render" -q -b 300 -j 2 mods -o linux || fail "the Linux collection failed"
  run_windows tickplay-render -q -b 300 -j 2 mods -o windows || fail "tickplay-render.exe -o exited with $?"
  cmp windows/song.wav linux/song.wav || fail "the Windows collection's song.wav differs"
  cmp windows/sub/v301.wav linux/sub/v301.wav || fail "the Windows collection's sub/v301.wav differs"
  "$host/tickplay-render" -q -b 50 --stems --mix mods/song.hvl -o linux-stems || fail "Linux --stems failed"
  run_windows tickplay-render -q -b 50 --stems --mix mods/song.hvl -o windows-stems || fail "--stems exited with $?"
  for f in linux-stems/*.wav; do
    cmp "$f" "windows-stems/${f##*/}" || fail "the Windows stem ${f##*/} differs"
  done
  run_windows tickplay-render --info --json mods/sub/v301.hvl >info.json || fail "--info --json exited with $?"
  "$host/tickplay-render" --info --json mods/sub/v301.hvl | tr -d '\r' >linux.json
  cmp <(tr -d '\r' <info.json) linux.json || fail "--info --json differs from Linux's"
  local status=0
  run_windows tickplay-render --format flac mods -o refused 2>stderr.txt || status=$?
  [ "$status" -eq 2 ] || fail "--format flac exited with $status"
  grep -q "only wav and raw" stderr.txt || fail "--format flac: $(cat stderr.txt)"
  [ ! -e refused ] || fail "a refused format created its folder"
  run_windows tickplay-render --help >help.txt || fail "tickplay-render.exe --help exited with $?"
  grep -q "writes WAV and raw only" help.txt || fail "--help does not say which formats this build writes"
}

# --help on standard output and nothing else, its keys the Linux player's table line for line; a
# bad option is a usage error that creates nothing.
case_help() {
  run_windows tickplay --help >help.txt || fail "tickplay.exe --help exited with $?"
  head -n 1 help.txt | tr -d '\r' | grep -qx "Usage: tickplay \[OPTIONS\] \[MODULE|FOLDER|PLAYLIST \.\.\.\] \[WAV\]" ||
    fail "--help: $(head -n 1 help.txt)"
  grep -q "waveout" help.txt || fail "--help does not name the Windows output"
  "$host/tickplay" --help | sed -n '/^Keys while playing/,/^$/p' >linux-keys.txt
  tr -d '\r' <help.txt | sed -n '/^Keys while playing/,/^$/p' >windows-keys.txt
  [ "$(wc -l <linux-keys.txt)" -gt 10 ] || fail "the Linux --help has no table of keys"
  cmp -s linux-keys.txt windows-keys.txt || fail "the keys of --help differ: $(diff linux-keys.txt windows-keys.txt)"
  grep -q "previous / next track of the list" windows-keys.txt || fail "no track keys in: $(cat windows-keys.txt)"
  local status=0
  run_windows tickplay --loops 0x10 out.wav >out.txt 2>err.txt || status=$?
  [ "$status" -eq 2 ] || fail "a bad --loops exited with $status"
  grep -q "is not a whole number from 0 to 1000000" err.txt || fail "no range in: $(cat err.txt)"
  [ ! -e out.wav ] && [ ! -e w.tmp ] && [ ! -e --help ] || fail "a usage error left a file"
}

# The capture of --mute is the Linux player's, and tickplay-render's.
case_mute_capture() {
  "$host/tickplay" -d fast --mute 1,2 linux.wav >/dev/null || fail "the Linux player failed"
  run_windows tickplay -d fast --mute 1,2 windows.wav >/dev/null || fail "tickplay.exe exited with $?"
  cmp windows.wav linux.wav || fail "the Windows capture of --mute differs from the Linux one"
  "$host/tickplay-render" --quiet --mute 1,2 "$host/song.hvl" render.wav || fail "tickplay-render failed"
  cmp windows.wav render.wav || fail "the capture of --mute differs from tickplay-render's"
  "$host/tickplay" -d fast all.wav >/dev/null || fail "the Linux player failed"
  ! cmp -s windows.wav all.wav || fail "--mute changed nothing"
}

case_imports_system_dlls_only() {
  local exe dll
  for exe in tickplay tickplay-render tickplay-pack; do
    while read -r dll; do
      case "${dll,,}" in
        kernel32.dll | msvcrt.dll | winmm.dll) ;;
        *) fail "$exe.exe imports $dll" ;;
      esac
    done < <(x86_64-w64-mingw32-objdump -p "$win/$exe.exe" | sed -n 's/^\s*DLL Name: //p')
  done
}

# tickplay.dll exports the C API and nothing else, needs only system DLLs, and a C program
# linked against its import library renders reference images block for block under Wine.
case_dll_renders_reference_blocks() {
  local dll="$win/tickplay.dll" program="$win/tickplay-dll-test.exe" name blocks dll_name
  [ -f "$dll" ] && [ -f "$win/libtickplay.dll.a" ] || fail "no tickplay.dll and import library in $win (make windows)"
  x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' |
    sort >exports.txt
  grep -o 'TICKPLAY_API [^(]*(' "${TICKPLAY_SOURCE_DIR:?}/include/tickplay/tickplay.h" | grep -o 'tickplay_[a-z0-9_]*(' | tr -d '(' |
    sort >api.txt
  [ -s api.txt ] || fail "no API found in tickplay.h"
  diff -u api.txt exports.txt || fail "tickplay.dll exports other names than the header's functions"
  while read -r dll_name; do
    case "${dll_name,,}" in
      kernel32.dll | msvcrt.dll) ;;
      *) fail "tickplay.dll imports $dll_name" ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
  # Read whole before it is searched: grep -q stops at the first match, and with pipefail the
  # writer's SIGPIPE would fail the line.
  local headers
  headers=$(x86_64-w64-mingw32-objdump -p "$program")
  grep -qi 'DLL Name: tickplay.dll' <<<"$headers" || fail "the test program does not load tickplay.dll"
  for name in v338 v305; do
    blocks=$(grep -vc '^#' "$data/vectors/$name.sha256")
    timeout -k 5 "$kRunSeconds" "$wine_run" "$program" "$data/vectors/$name.hvl" "$blocks" 1 "$name.raw" ||
      fail "tickplay-dll-test.exe $name exited with $?"
    rm -rf blocks && mkdir blocks
    split -b "$kBlockBytes" -a 5 "$name.raw" blocks/b
    (cd blocks && sha256sum b*) | cut -d ' ' -f 1 | cmp -s - <(grep -v '^#' "$data/vectors/$name.sha256") ||
      fail "the render through tickplay.dll of $name differs from the reference blocks"
  done
}

fn="case_${1:?usage: e2e.sh CASE}"
declare -F "$fn" >/dev/null || fail "no case $1"
"$fn"
echo "ok: $1"
