#!/bin/sh
# The library as a program outside the tree sees it: installed with `cmake --install` (the
# build tree's static library, and a shared build of the library alone), a C test and the
# example built against each install through the CMake package and through pkg-config, and
# their renders of reference images compared block by block with the reference hashes.
#
#   installed_library_test.sh SOURCE_DIR BUILD_DIR GENERATOR C_COMPILER CXX_COMPILER
set -eu

src=$1
build=$2
generator=$3
cc=$4
cxx=$5
work=$build/tests/installed-library
vectors=$src/tests/data/vectors
block_bytes=3528

rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The blocks of a raw render against a reference list: one SHA-256 per block.
check_blocks() {
    raw=$1
    reference=$2
    rm -rf "$work/blocks"
    mkdir "$work/blocks"
    split -b $block_bytes -a 5 "$raw" "$work/blocks/b"
    (cd "$work/blocks" && sha256sum b*) | cut -d ' ' -f 1 >"$work/blocks.sha256"
    grep -v '^#' "$reference" | cmp -s - "$work/blocks.sha256" ||
        fail "$raw differs from $reference (first differing block: $(grep -v '^#' "$reference" | diff - "$work/blocks.sha256" | head -n 2 | tr '\n' ' '))"
}

# ENDS is 1 for a song that ends in its last listed block; lists of 1500 blocks stop early.
run_c_test() {
    program=$1
    name=$2
    blocks=$(grep -vc '^#' "$vectors/$name.sha256")
    ends=1
    [ "$blocks" -lt 1500 ] || ends=0
    "$program" "$vectors/$name.hvl" "$blocks" "$ends" "$work/$name.raw" || fail "$program $name"
    check_blocks "$work/$name.raw" "$vectors/$name.sha256"
}

check_install() {
    kind=$1
    prefix=$work/$kind
    pc=$(find "$prefix" -name tickplay.pc)
    [ -f "$prefix/include/tickplay/tickplay.h" ] || fail "$kind: no header installed"
    [ -n "$pc" ] || fail "$kind: no tickplay.pc installed"
    [ -n "$(find "$prefix" -name tickplayConfig.cmake)" ] || fail "$kind: no CMake package installed"

    # Through the CMake package: the C test and the example.
    cmake -S "$src/tests/api" -B "$work/$kind-cmake" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/$kind-cmake.log" 2>&1 ||
        { cat "$work/$kind-cmake.log"; fail "$kind: configuring against the package"; }
    cmake --build "$work/$kind-cmake" >>"$work/$kind-cmake.log" 2>&1 ||
        { cat "$work/$kind-cmake.log"; fail "$kind: building against the package"; }
    for name in v338 v305; do run_c_test "$work/$kind-cmake/c_api_test" $name; done
    "$work/$kind-cmake/examples/tickplay-example-raw" "$vectors/v338.hvl" "$work/example.raw" 2>/dev/null ||
        fail "$kind: the example"
    check_blocks "$work/example.raw" "$vectors/v338.sha256"

    # Through pkg-config, by hand as a Makefile would; a static link lists its private libraries.
    static=""
    rpath=""
    if [ "$kind" = static ]; then static=--static; else rpath="-Wl,-rpath,$(dirname "$(dirname "$pc")")"; fi
    flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs $static tickplay) ||
        fail "$kind: pkg-config"
    # shellcheck disable=SC2086 # the flags are words
    "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror \
        -o "$work/$kind-pkgconfig-test" "$src/tests/api/c_api_test.c" $flags $rpath ||
        fail "$kind: building with pkg-config flags: $flags"
    run_c_test "$work/$kind-pkgconfig-test" v338

    # The static program carries the library; the shared one loads it.
    if [ "$kind" = static ]; then
        if readelf -d "$work/$kind-pkgconfig-test" | grep -q 'libtickplay'; then fail "static: the program needs libtickplay.so"; fi
    else
        readelf -d "$work/$kind-pkgconfig-test" | grep -q 'NEEDED.*libtickplay\.so' || fail "shared: the program does not load libtickplay.so"
        readelf -d "$work/$kind-cmake/c_api_test" | grep -q 'NEEDED.*libtickplay\.so' || fail "shared: the CMake-built program does not load libtickplay.so"
    fi
}

# The static library this build made.
cmake --install "$build" --prefix "$work/static" --component library >/dev/null
check_install static

# A shared build of the library alone, from the same sources.
cmake -S "$src" -B "$work/shared-build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DTICKPLAY_TESTS=OFF -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/shared-build.log" 2>&1 ||
    { cat "$work/shared-build.log"; fail "configuring the shared build"; }
cmake --build "$work/shared-build" --target tickplay_library >>"$work/shared-build.log" 2>&1 ||
    { cat "$work/shared-build.log"; fail "building the shared library"; }
cmake --install "$work/shared-build" --prefix "$work/shared" --component library >/dev/null
library=$(find "$work/shared" -name 'libtickplay.so.*' -type f)
[ -n "$library" ] || fail "no libtickplay.so installed"
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | grep -v '^tickplay_' || true)
[ -z "$exported" ] || fail "libtickplay.so exports more than the API: $(echo "$exported" | tr '\n' ' ')"
[ -n "$(nm -D --defined-only "$library" | grep ' T tickplay_render$')" ] || fail "libtickplay.so lacks tickplay_render"

# The SONAME is libtickplay.so.MAJOR, and the exports are exactly those of the symbols list
# (debian/libtickplay1.symbols, the one Debian's build checks too), each listed with a version no
# newer than the library's: a symbol added or removed without the list, or listed with a
# version the library has not reached, fails. A removed symbol needs a new major version: a new
# SONAME and a new list.
symbols=$src/debian/libtickplay1.symbols
version=$(sed -n 's/^project(tickplay VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
major=${version%%.*}
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libtickplay.so.$major" ] || fail "SONAME $soname, not libtickplay.so.$major"
[ "$(head -n 1 "$symbols" | cut -d ' ' -f 1,2)" = "libtickplay.so.$major libtickplay$major" ] ||
    fail "$symbols is not the list of libtickplay.so.$major (package libtickplay$major)"
nm -D --defined-only "$library" | awk '{ print $3 }' | sort >"$work/exported.txt"
sed -n 's/^ \(tickplay_[a-z0-9_]*\)@Base .*/\1/p' "$symbols" | sort >"$work/listed.txt"
diff -u "$work/listed.txt" "$work/exported.txt" >"$work/symbols.diff" ||
    { cat "$work/symbols.diff"; fail "libtickplay.so exports other symbols than $symbols lists (+ exported, - listed)"; }
newest=$(sed -n 's/^ tickplay_[a-z0-9_]*@Base \([0-9.]*\)$/\1/p' "$symbols" | sort -V | tail -n 1)
[ "$(printf '%s\n%s\n' "$newest" "$version" | sort -V | tail -n 1)" = "$version" ] ||
    fail "$symbols lists a symbol of version $newest, newer than the library's $version"
check_install shared

echo "installed library: static and shared, CMake package and pkg-config: every block matches"
