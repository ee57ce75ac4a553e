# Thin wrapper over CMake. Every target installs what is missing first.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release $(if $(CI),-DTAVO_WERROR=ON)

.PHONY: deps build server run test bench fuzz package clean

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

test: build
	@scripts/desktop-session ctest --test-dir $(BUILD) --output-on-failure --timeout 120

# tavo_VERSION_amd64.deb and tavo-server_VERSION_amd64.deb in $(BUILD).
package: build
	@cmake --build $(BUILD) --target package -- --no-print-directory

bench: build
	@OMP_THREAD_LIMIT=1 scripts/desktop-session bash -c 'for b in $(BUILD)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done'

# Not part of `make test`: fuzzes the readers of outside bytes for a while.
fuzz: deps
	@scripts/fuzz rtf $(or $(FUZZ_SECONDS),300)
	@scripts/fuzz xml_plist $(or $(FUZZ_SECONDS),300)

clean:
	rm -rf $(BUILD)
