# tickplay: top-level commands. Everything is built by CMake; this file only names the steps.
#   make play [WAV=out.wav]   build and play the carried song (optionally capturing it)
#   make test                 build and run every test, as a Release build and under ASan+UBSan
#   make bench                build and run the benchmarks
#   make windows              cross-build build-windows/tickplay.exe and tickplay-render.exe (MinGW-w64)
#   make test-windows         run the Windows build's tests under Wine (part of make test)

JOBS      ?= $(shell nproc)
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CMAKE_ARGS ?=

.PHONY: all build build-asan test test-release test-asan play bench clean windows test-windows

all: build

build:
	@if [ ! -f build/CMakeCache.txt ]; then cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS); fi
	cmake --build build -j $(JOBS)

build-asan:
	@if [ ! -f build-asan/CMakeCache.txt ]; then cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" -DTICKPLAY_SANITIZE=ON $(CMAKE_ARGS); fi
	cmake --build build-asan -j $(JOBS)

test: test-release test-asan test-windows

test-release: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The Windows programs, cross-built; their tests run under Wine in a prefix kept in the build tree.
# The end-to-end tests compare with the Linux build's capture, so they need build/ as well.
WINEPREFIX_WINDOWS ?= $(CURDIR)/build-windows/wine

windows:
	@if [ ! -f build-windows/CMakeCache.txt ]; then cmake -S . -B build-windows $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTICKPLAY_HOST_BINARY_DIR=$(CURDIR)/build $(CMAKE_ARGS); fi
	cmake --build build-windows -j $(JOBS)

test-windows: build windows
	WINEPREFIX=$(WINEPREFIX_WINDOWS) ctest --test-dir build-windows --output-on-failure -j $(JOBS); \
	  status=$$?; WINEPREFIX=$(WINEPREFIX_WINDOWS) wineserver -k >/dev/null 2>&1; exit $$status

play: build
	./build/tickplay $(WAV)

bench:
	@if [ ! -f build-bench/CMakeCache.txt ]; then cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTICKPLAY_BENCH=ON -DTICKPLAY_TESTS=OFF $(CMAKE_ARGS); fi
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/tickplay_bench

clean:
	rm -rf build build-asan build-bench build-windows
