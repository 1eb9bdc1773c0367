# Thin wrappers around the real commands; docs/install.md lists the targets.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
FUZZ_TARGET ?= link
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 4
LOAD_RUNS ?= 3
LOAD_HOGS ?= 2
USB_RT_PRIORITY ?= 0
WIN_BUILD_DIR ?= build-windows
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
# The tests whose subjects run threads of the project's own: the provisioning
# workers and the ID book, the parallel server checks, the link from two threads.
TSAN_TESTS ?= ^(link_threads|provision_book|cli_provision|diag_servers)$$
export QT_QPA_PLATFORM_TEST ?= offscreen

.PHONY: all deps configure build test test-asan test-tsan test-usb fuzz-all test-load bench demo demo-provision run install package package-check screenshot fuzz clean
.PHONY: test-debian13 package-debian13
.PHONY: deps-windows windows-qt windows test-windows package-windows package-windows-check

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300

# The whole suite built with AddressSanitizer, UBSan and LeakSanitizer in
# $(ASAN_BUILD_DIR); any report fails the run (scripts/test-sanitized.sh).
test-asan: deps
	bash scripts/test-sanitized.sh --jobs $(JOBS) --build-dir $(abspath $(ASAN_BUILD_DIR))

# The threaded tests built with ThreadSanitizer in $(TSAN_BUILD_DIR); any
# report fails the run. By hand: see docs/testing.md ("Sanitizers").
test-tsan: deps
	bash scripts/test-sanitized.sh --sanitize thread --jobs $(JOBS) \
	  --build-dir $(abspath $(TSAN_BUILD_DIR)) -- -R '$(TSAN_TESTS)'

test-usb: build
	bash scripts/usb/run.sh $(BUILD_DIR) $(USB_RT_PRIORITY)

test-load: build
	bash scripts/test-under-load.sh --runs $(LOAD_RUNS) --hogs $(LOAD_HOGS) $(BUILD_DIR)

bench: build
	bash scripts/bench.sh $(BUILD_DIR)

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

demo-provision: build
	bash scripts/demo-provision.sh $(BUILD_DIR)

run: build
	$(BUILD_DIR)/bin/nxr300-config

install: build
	cmake --install $(BUILD_DIR)

package: build
	cmake --build $(BUILD_DIR) --target package

package-check: package
	bash packaging/check-package.sh $(BUILD_DIR) --lintian

screenshot: build
	bash scripts/screenshot.sh $(BUILD_DIR)

fuzz: deps
	bash scripts/fuzz.sh --target $(FUZZ_TARGET) --seconds $(FUZZ_SECONDS)

# Every fuzz target for FUZZ_SECONDS each, FUZZ_PARALLEL at a time, niced.
fuzz-all: deps
	bash scripts/fuzz-all.sh --seconds $(FUZZ_SECONDS) --parallel $(FUZZ_PARALLEL)

# Debian 13 (Qt 6.8) beside this machine's Debian 12: a trixie system kept in
# $(BUILD_DIR)/debian13, the tree built and tested (or packaged) inside it.
test-debian13:
	bash scripts/debian13.sh $(BUILD_DIR) test

package-debian13:
	bash scripts/debian13.sh $(BUILD_DIR) package

# Windows: the programs cross-compiled with MinGW-w64 against a Qt built from
# Debian's own source (cached outside the tree, see scripts/windows/build-qt.sh),
# tested under Wine against the simulated reader, packed as an installer and a zip.
deps-windows:
	bash scripts/install-deps.sh --windows

windows-qt: deps-windows
	nice -n 10 bash scripts/windows/build-qt.sh

# The host's nxr300-render-icon draws the window's pictures for the Windows build.
windows: windows-qt configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target nxr300-render-icon
	qt="$$(bash scripts/windows/build-qt.sh | tail -n 1)" && \
	  cmake -S . -B $(WIN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE="$$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
	    -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(abspath scripts/windows/mingw-w64-x86_64.cmake) \
	    $$(command -v ccache > /dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) \
	    -DNXR_QT_PREFIX="$$qt" -DNXR_HOST_RENDER_ICON=$(abspath $(BUILD_DIR))/bin/nxr300-render-icon
	cmake --build $(WIN_BUILD_DIR) -j $(JOBS)

# Under Wine, with the host's nxr300-sim as the reader on COM3.
test-windows: windows
	cmake --build $(BUILD_DIR) -j $(JOBS) --target nxr300-sim
	bash scripts/windows/wine-tests.sh $(WIN_BUILD_DIR) $(BUILD_DIR)

# Signed when SIGN_PFX (a .pfx certificate) and SIGN_PASS_FILE (a file with
# its password) are given: make package-windows SIGN_PFX=... SIGN_PASS_FILE=...
package-windows: windows
	cd $(WIN_BUILD_DIR) && cpack -G "NSIS;ZIP"

# The installer run, the installed nxr300.exe started and the uninstaller run
# in a Wine prefix of their own; the zip's contents.
package-windows-check: package-windows
	bash scripts/windows/check-installer.sh $(WIN_BUILD_DIR)

clean:
	rm -rf --one-file-system $(BUILD_DIR) $(WIN_BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR)
