# Thin wrappers around the real commands; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
FUZZ_TARGET ?= link
LOAD_RUNS ?= 3
LOAD_HOGS ?= 2
USB_RT_PRIORITY ?= 0
export QT_QPA_PLATFORM_TEST ?= offscreen

.PHONY: all deps configure build test test-usb test-load bench demo demo-provision run install package package-check screenshot fuzz clean
.PHONY: test-debian13 package-debian13

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300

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
	bash scripts/fuzz.sh --target $(FUZZ_TARGET)

# Debian 13 (Qt 6.8) beside this machine's Debian 12: a trixie system kept in
# $(BUILD_DIR)/debian13, the tree built and tested (or packaged) inside it.
test-debian13:
	bash scripts/debian13.sh $(BUILD_DIR) test

package-debian13:
	bash scripts/debian13.sh $(BUILD_DIR) package

clean:
	rm -rf --one-file-system $(BUILD_DIR)
