# Thin wrapper over CMake. Every target installs what is missing first.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
SANITIZE_BUILD ?= build-sanitize

.PHONY: deps build server run test test-sanitize format-check bench fuzz package clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j2 -- --no-print-directory

server: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j2 --target tavo-server -- --no-print-directory

run: build
	@scripts/run-tavo $(BUILD)/bin/tavo

# Everything on the X desktop, then the Wayland tests on a Wayland one.
test: build
	@scripts/desktop-session ctest --test-dir $(BUILD) --output-on-failure --timeout 120 -LE wayland
	@scripts/desktop-session --wayland ctest --test-dir $(BUILD) --output-on-failure --timeout 120 -L wayland

# The unit and server tests again, built with AddressSanitizer, UBSan and
# Qt's assertions in a folder of their own.
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j2 --target unit_and_server_tests -- --no-print-directory
	@# A small quarantine: the server tests bound tavo-server's resident memory.
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=16 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt:print_suppressions=0 \
	  scripts/desktop-session ctest --test-dir $(SANITIZE_BUILD) -L 'unit|server' -E '^package$$' \
	  --output-on-failure --timeout 600

# Every source laid out as .clang-format says; `clang-format -i FILE` mends one.
format-check: deps
	@scripts/check-format

# tavo_VERSION_amd64.deb and tavo-server_VERSION_amd64.deb in $(BUILD).
package: build
	@cmake --build $(BUILD) --target package -- --no-print-directory

bench: build
	@OMP_THREAD_LIMIT=1 scripts/desktop-session bash -c 'for b in $(BUILD)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done'

# Not part of `make test`: fuzzes every reader of outside bytes for a while
# (FUZZ_SECONDS each, FUZZ_TARGETS to pick some). `make test` replays the
# inputs kept in tests/fixtures.
fuzz: deps
	@scripts/fuzz $(or $(FUZZ_SECONDS),300) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz
