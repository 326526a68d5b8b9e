#!/bin/sh
# `pip install ./python` as the README gives it, with Debian's setuptools and pybind11 and no
# network: a copy of python/ (so the checkout gets no build folder) built against the
# checkout's sources into a folder of its own, then imported and rendered there.
#
#   pip_install_test.sh SOURCE_DIR WORK_DIR PYTHON
set -eu

src=$1
work=$2
python=$3

rm -rf "$work"
mkdir -p "$work"
cp -R "$src/python" "$work/python"
# Unoptimised, no debug information: the test is of the build and the package, not of speed.
CFLAGS="-O0 -g0" TICKPLAY_SOURCE_DIR="$src" "$python" -m pip install --quiet --disable-pip-version-check --no-build-isolation \
    --no-deps --no-index --target "$work/site" "$work/python" >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log"; echo "FAILED: pip install"; exit 1; }

PYTHONPATH="$work/site" "$python" - "$src/tests/data/vectors" <<'PYTHON'
import hashlib, pathlib, sys
import tickplay
vectors = pathlib.Path(sys.argv[1])
assert pathlib.Path(tickplay.__file__).parent.name == "site", tickplay.__file__
hashes = [l for l in (vectors / "v338.sha256").read_text().split("\n") if l and not l.startswith("#")]
song = tickplay.load(vectors / "v338.hvl")
data = song.render(len(hashes) * tickplay.BLOCK_FRAMES).astype("<i2").tobytes()
got = [hashlib.sha256(data[i : i + 3528]).hexdigest() for i in range(0, len(data), 3528)]
assert got == hashes, "the pip-built module renders other blocks"
print(f"pip install ./python: tickplay {tickplay.__version__} renders the reference blocks")
PYTHON
