# tickplay: top-level commands. Everything is built by CMake; this file only names the steps.
#   make play [WAV=out.wav] [ARGS="..."]
#                             build the player alone and play the carried song (optionally capturing
#                             it); ARGS are tickplay's options and operands (ARGS="--help")
#   make test                 build and run every test: a Release build, an ASan+UBSan build, a short
#                             fuzz run, the Windows tests under Wine, the ARM64 tests under qemu, the
#                             page's tests and the Debian packages through lintian
#   make format               reformat every C and C++ source with clang-format (.clang-format)
#   make format-check         fail, naming the files, when a source is not formatted (part of make test)
#   make bench                build and run the benchmarks
#   make windows              cross-build build-windows/tickplay.exe, tickplay-render.exe and tickplay.dll
#                             with its import library (MinGW-w64)
#   make test-windows         run the Windows build's tests under Wine (part of make test)
#   make arm64                cross-build build-arm64/ for 64-bit ARM Linux (g++-aarch64-linux-gnu)
#   make test-arm64           run the ARM64 build's engine tests, reference vectors and an end-to-end
#                             render under qemu-aarch64 (part of make test)
#   make fuzz [FUZZ_SECONDS=60] [FUZZ_JOBS=1]
#                             fuzz the loader and the replay with libFuzzer (clang); fails on any
#                             crash, sanitizer report, leak or hang; the corpus grows in fuzz/corpus
#   make fuzz-coverage        lines and regions of the engine that the fuzz corpus reaches
#   make fuzz-minimize        shrink fuzz/corpus to the inputs that still add coverage
#   make install [PREFIX=/usr/local] [DESTDIR=...]
#                             build what is installed (no tests) and install the programs, manual
#                             pages, bash completion, the desktop's files, the C library, the
#                             GStreamer plugin and the Python module
#   make deb                  the Debian packages (debian/, dpkg-buildpackage -us -uc -b) in build/:
#                             tickplay, libtickplay1, libtickplay-dev, gstreamer1.0-tickplay,
#                             python3-tickplay
#   make test-deb             make deb, lintian on every package (no error, no warning) and the
#                             packages' files checked in a scratch root (part of make test)
#   make web                  build the page and the Node renderer into build-web/ (Emscripten)
#   make serve-web [WEB_PORT=8000]
#                             serve build-web/ on 127.0.0.1 and print the page's address
#   make test-web             the Node renderer against the references and tickplay-render, the
#                             modes of the files make web writes as a user who is not root, and
#                             the page in headless Chromium (part of make test)

JOBS      ?= $(shell nproc)
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CMAKE_ARGS ?=

.PHONY: all configure build build-asan build-fuzz build-cov test test-release test-asan test-fuzz play bench format format-check \
        fuzz fuzz-minimize fuzz-coverage clean windows test-windows install deb test-deb web serve-web test-web arm64 test-arm64

all: build

configure:
	@if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS); fi

build: configure
	cmake --build build -j $(JOBS)

build-asan:
	@if [ ! -f build-asan/CMakeCache.txt ]; then cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DTICKPLAY_SANITIZE=ON $(CMAKE_ARGS); fi
	cmake --build build-asan -j $(JOBS)

test: format-check test-release test-asan test-fuzz test-windows test-web test-arm64 test-deb

# The house style: clang-format 14 (Debian's clang-format-14) over every C and C++ source in git.
CLANG_FORMAT ?= $(or $(shell command -v clang-format-14 2>/dev/null),clang-format)
FORMAT_SOURCES = $(shell git ls-files '*.c' '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)

format:
	$(CLANG_FORMAT) -i $(FORMAT_SOURCES)

format-check:
	@command -v $(CLANG_FORMAT) >/dev/null || { echo "format-check needs clang-format 14: apt-get install clang-format-14 (.ci/run installs it)"; exit 1; }
	@$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_SOURCES) 2>&1 | grep -E '^[^ ].*: (error|warning):' | sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u | \
	  { files=$$(cat); if [ -n "$$files" ]; then echo "not formatted (make format fixes them):"; echo "$$files"; exit 1; fi; }
	@echo "format-check: every source is formatted"

test-release: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The Windows programs, cross-built; their tests (and a few build steps) run under Wine in a
# prefix kept in the build tree.
# The end-to-end tests compare with the Linux build's capture, so they need build/ as well.
WINEPREFIX_WINDOWS ?= $(CURDIR)/build-windows/wine

windows:
	@if [ ! -f build-windows/CMakeCache.txt ]; then cmake -S . -B build-windows $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTICKPLAY_HOST_BINARY_DIR=$(CURDIR)/build $(CMAKE_ARGS); fi
	WINEPREFIX=$(WINEPREFIX_WINDOWS) cmake --build build-windows -j $(JOBS)

# A test that fails is run once more: on a two-processor machine Wine has, about once in five
# whole runs, ended a program at its start with no word (0.01 s, no output); a real fault fails
# both times.
test-windows: build windows
	WINEPREFIX=$(WINEPREFIX_WINDOWS) ctest --test-dir build-windows --output-on-failure --repeat until-pass:2 -j $(JOBS); \
	  status=$$?; WINEPREFIX=$(WINEPREFIX_WINDOWS) wineserver -k >/dev/null 2>&1; exit $$status

# The ARM64 build, cross-built; under emulation everything runs some ten times slower, so only
# the engine's tests (the reference vectors and the skip on every mixing path included), the C
# library's (seeks against the whole render on every path), the seed corpus through the fuzz
# harness and tickplay-render end to end are built and run (the list is tests/CMakeLists.txt's
# TICKPLAY_EMULATED_TESTS). The end-to-end test compares with the x86-64 build's render, so it
# needs build/ as well.
arm64:
	@if [ ! -f build-arm64/CMakeCache.txt ]; then cmake -S . -B build-arm64 $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTICKPLAY_HOST_BINARY_DIR=$(CURDIR)/build $(CMAKE_ARGS); fi
	cmake --build build-arm64 -j $(JOBS)

test-arm64: build arm64
	ctest --test-dir build-arm64 --output-on-failure -j $(JOBS)

# ---- Fuzzing ----
# The fuzz build is its own tree, compiled by clang with libFuzzer's coverage feedback, ASan and
# UBSan (assertions kept). The seeds are written there by tickplay-fuzz-seeds; new inputs that
# reach new code go to fuzz/corpus (not committed), crashes, leaks and hangs to fuzz/artifacts.
# make fuzz-minimize shrinks fuzz/corpus to the inputs that still add coverage.
FUZZ_SECONDS ?= 60
FUZZ_SHORT_SECONDS ?= 20
FUZZ_JOBS ?= 1
FUZZ_TIMEOUT ?= 10
FUZZ_CC ?= clang-14
FUZZ_CXX ?= clang++-14
FUZZ_FLAGS ?=
FUZZ_CORPUS ?= fuzz/corpus
FUZZ_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Paths are absolute: with FUZZ_JOBS above 1 the workers run inside build-fuzz, where each one
# writes its log (fuzz-N.log); a failing worker fails the whole run once the others are done.
FUZZ_ARGS = -timeout=$(FUZZ_TIMEOUT) -dict=$(CURDIR)/fuzz/tickplay.dict -artifact_prefix=$(CURDIR)/fuzz/artifacts/ \
            -print_final_stats=1 $(FUZZ_FLAGS) $(abspath $(FUZZ_CORPUS)) $(CURDIR)/build-fuzz/fuzz/seeds
CLANG_BUILD_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DTICKPLAY_TESTS=OFF

build-fuzz:
	@if [ ! -f build-fuzz/CMakeCache.txt ]; then CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz $(GENERATOR) $(CLANG_BUILD_FLAGS) -DTICKPLAY_FUZZ=ON $(CMAKE_ARGS); fi
	cmake --build build-fuzz -j $(JOBS) --target tickplay-fuzz fuzz-seeds

fuzz: build-fuzz
	@mkdir -p $(FUZZ_CORPUS) fuzz/artifacts
	@if [ "$(FUZZ_JOBS)" = 1 ]; then \
	  echo "$(FUZZ_ENV) ./build-fuzz/tickplay-fuzz -max_total_time=$(FUZZ_SECONDS) ..."; \
	  $(FUZZ_ENV) ./build-fuzz/tickplay-fuzz -max_total_time=$(FUZZ_SECONDS) $(FUZZ_ARGS); \
	else \
	  echo "fuzzing with $(FUZZ_JOBS) workers for $(FUZZ_SECONDS) s (logs: build-fuzz/fuzz-*.log)"; \
	  rm -f build-fuzz/fuzz-*.log; \
	  cd build-fuzz && $(FUZZ_ENV) ./tickplay-fuzz -jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) \
	    -max_total_time=$(FUZZ_SECONDS) $(FUZZ_ARGS); status=$$?; \
	  grep -h -E 'ERROR|SUMMARY|stat::(number_of_executed_units|average_exec_per_sec)' fuzz-*.log; exit $$status; \
	fi

# The short run of make test: its output goes to a log, shown only when the run fails.
test-fuzz: build-fuzz
	@mkdir -p $(FUZZ_CORPUS) fuzz/artifacts
	@echo "fuzzing for $(FUZZ_SHORT_SECONDS) s (log: build-fuzz/fuzz-short.log)"
	@if $(FUZZ_ENV) ./build-fuzz/tickplay-fuzz -max_total_time=$(FUZZ_SHORT_SECONDS) $(FUZZ_ARGS) \
	    >build-fuzz/fuzz-short.log 2>&1; then grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' build-fuzz/fuzz-short.log || true; \
	  else tail -n 60 build-fuzz/fuzz-short.log; echo "fuzzing failed: see build-fuzz/fuzz-short.log and fuzz/artifacts/"; exit 1; fi

fuzz-minimize: build-fuzz
	@mkdir -p $(FUZZ_CORPUS)
	rm -rf $(FUZZ_CORPUS).min && mkdir -p $(FUZZ_CORPUS).min
	$(FUZZ_ENV) ./build-fuzz/tickplay-fuzz -merge=1 -timeout=$(FUZZ_TIMEOUT) $(FUZZ_CORPUS).min $(FUZZ_CORPUS)
	rm -rf $(FUZZ_CORPUS) && mv $(FUZZ_CORPUS).min $(FUZZ_CORPUS)

build-cov:
	@if [ ! -f build-cov/CMakeCache.txt ]; then CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B build-cov $(GENERATOR) $(CLANG_BUILD_FLAGS) -DTICKPLAY_COVERAGE=ON $(CMAKE_ARGS); fi
	cmake --build build-cov -j $(JOBS) --target tickplay-fuzz-run fuzz-seeds

# Runs the seeds and the grown corpus once through the harness built for source coverage and
# reports, per file of the engine, the regions, functions and lines they reached.
fuzz-coverage: build-cov
	@mkdir -p $(FUZZ_CORPUS)
	rm -f build-cov/fuzz.profraw
	LLVM_PROFILE_FILE=build-cov/fuzz.profraw ./build-cov/tickplay-fuzz-run $(FUZZ_CORPUS) build-cov/fuzz/seeds
	llvm-profdata-14 merge -sparse build-cov/fuzz.profraw -o build-cov/fuzz.profdata
	llvm-cov-14 report ./build-cov/tickplay-fuzz-run -instr-profile=build-cov/fuzz.profdata engine

# ---- The page: the engine in WebAssembly (Debian's emscripten) ----
# build-web/ holds the page (index.html, its scripts and style, tickplay.wasm) and the Node build
# of the renderer, tickplay-render.js. Debian's emcc needs Node to find Debian's acorn; the
# build's own tools (the song compiler, the image check) run under Node as well.
WEB_ENV := NODE_PATH=$(or $(NODE_PATH),/usr/share/nodejs)
WEB_PORT ?= 8000

web:
	@command -v emcmake >/dev/null 2>&1 || { echo "make web needs Emscripten: apt-get install emscripten (.ci/run installs it)"; exit 1; }
	@if [ ! -f build-web/CMakeCache.txt ]; then $(WEB_ENV) emcmake cmake -S . -B build-web $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTICKPLAY_TESTS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=$$(command -v node) $(CMAKE_ARGS); fi
	$(WEB_ENV) cmake --build build-web -j $(JOBS)

serve-web: web
	@echo "tickplay page: http://127.0.0.1:$(WEB_PORT)/  (Ctrl-C stops the server)"
	cd build-web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# playwright-core drives the system's Chromium; npm ci installs the version the lock file pins.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	cd web && npm ci --no-audit --no-fund

# The renderer tests compare with the native build's tickplay-render, so they need build/ too.
test-web: build web web/node_modules/.package-lock.json
	$(WEB_ENV) cmake --build build-web -j $(JOBS) --target tickplay-web-test-page
	node --test web/test/render.test.mjs web/test/engine.test.mjs web/test/keys.test.mjs web/test/modes.test.mjs web/test/page.test.mjs

# Only the player and what it needs: no tests, so a machine without GoogleTest or Benchmark plays.
play: configure
	cmake --build build -j $(JOBS) --target tickplay
	./build/tickplay $(ARGS) $(WAV)

# Installing is CMake's: the same as cmake --install build --prefix $(PREFIX), DESTDIR honoured.
PREFIX ?= /usr/local

install: configure
	cmake --build build -j $(JOBS) --target installed-files
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The Debian packages, made the Debian way (debian/, debhelper) from a copy of the tree's files in
# build/deb/ (so the checkout gets no build products): build/*.deb, the .changes and .buildinfo
# in build/deb/. Unsigned, binary only.
DEB_VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version 2>/dev/null)
DEB_SOURCE_DIR = build/deb/tickplay-$(DEB_VERSION)

deb:
	@command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null || \
	  { echo "make deb needs dpkg-dev and debhelper: apt-get install dpkg-dev debhelper (.ci/run installs them)"; exit 1; }
	rm -rf build/deb && mkdir -p $(DEB_SOURCE_DIR)
	{ git ls-files -z --cached --others --exclude-standard 2>/dev/null || \
	  find . -path './build*' -prune -o -path ./.git -prune -o -type f -print0; } | \
	  tar --null --files-from=- --no-recursion --ignore-failed-read -cf - | tar -xf - -C $(DEB_SOURCE_DIR)
	cd $(DEB_SOURCE_DIR) && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -us -uc -b
	rm -f build/*.deb && for deb in build/deb/*.deb; do case $$deb in *-dbgsym_*) ;; *) cp $$deb build/ ;; esac; done
	@ls build/*.deb

# The packages through lintian (no error, no warning) and, extracted into a scratch root, where
# each file lies and that the programs, the plugin, the module and the desktop's files work there.
test-deb: deb
	bash tests/programs/debian_packages_test.sh build/deb

bench:
	@if [ ! -f build-bench/CMakeCache.txt ]; then cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTICKPLAY_BENCH=ON -DTICKPLAY_TESTS=OFF $(CMAKE_ARGS); fi
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/tickplay_bench
	@if command -v emcc >/dev/null 2>&1; then $(MAKE) --no-print-directory web && \
	  node web/bench.mjs build-bench/tickplay-render build-web/tickplay-render.js; \
	else echo "bench: no emcc, the Node renderer is not measured (make web needs Debian's emscripten)"; fi

clean:
	rm -rf build build-asan build-bench build-fuzz build-cov build-windows build-web build-arm64
