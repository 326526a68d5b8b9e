#!/bin/bash
# One end-to-end case of the ARM64 build under emulation:  e2e.sh CASE
#   render_matches_host   tickplay-render's WAV, on every mixing path ARM64 has, is byte for
#                         byte the x86-64 build's
#   mix_setting_refused   TICKPLAY_MIX naming an x86-64 path or no path at all: one line, exit 1
# From ctest: TICKPLAY_ARM64_DIR (this build), TICKPLAY_HOST_DIR (the x86-64 build),
# TICKPLAY_EMULATOR (qemu-aarch64 and its arguments), TICKPLAY_MODULE (the song rendered).
set -euo pipefail

arm64=$TICKPLAY_ARM64_DIR
host=$TICKPLAY_HOST_DIR
read -r -a emulator <<<"$TICKPLAY_EMULATOR"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$host/tickplay-render" ] || fail "no x86-64 build at $host (make build first)"

case "$1" in
render_matches_host)
  "$host/tickplay-render" --quiet "$TICKPLAY_MODULE" "$work/host.wav"
  for path in auto scalar neon; do
    TICKPLAY_MIX=$path "${emulator[@]}" "$arm64/tickplay-render" --quiet "$TICKPLAY_MODULE" "$work/$path.wav"
    cmp "$work/host.wav" "$work/$path.wav" || fail "TICKPLAY_MIX=$path: the ARM64 WAV differs from the x86-64 one"
    echo "TICKPLAY_MIX=$path: $(stat -c %s "$work/$path.wav") bytes, identical to the x86-64 build's"
  done
  ;;
mix_setting_refused)
  for path in sse2 avx2 avx512 bogus; do
    status=0
    TICKPLAY_MIX=$path "${emulator[@]}" "$arm64/tickplay-render" --quiet "$TICKPLAY_MODULE" "$work/out.wav" \
      >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "TICKPLAY_MIX=$path: exit status $status, not 1"
    [ ! -s "$work/out" ] || fail "TICKPLAY_MIX=$path: printed on standard output"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "TICKPLAY_MIX=$path: not one line: $(cat "$work/err")"
    grep -q "TICKPLAY_MIX=$path:" "$work/err" || fail "TICKPLAY_MIX=$path: $(cat "$work/err")"
    [ ! -e "$work/out.wav" ] || fail "TICKPLAY_MIX=$path: wrote the WAV"
    echo "TICKPLAY_MIX=$path refused: $(cat "$work/err")"
  done
  ;;
*)
  fail "unknown case $1"
  ;;
esac
