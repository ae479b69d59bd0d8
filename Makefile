# SPDX-License-Identifier: GPL-3.0-or-later
# Velkor: `make test` installs the dependencies, builds and runs every test.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
# Developer builds compile through ccache when it is installed.
CCACHE_FLAG := $(if $(shell command -v ccache),-DVELKOR_CCACHE=ON)

.PHONY: all deps deps-test configure configure-test build test test-sanitize run clean

all: build

# What building and running need; the tests need more (deps-test).
deps:
	@scripts/install-deps run build

deps-test:
	@scripts/install-deps test

# A build folder made by `make build` or `make run` holds the programs
# alone (no GoogleTest needed); `make test` turns the tests on.
configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=OFF $(CCACHE_FLAG) >/dev/null; \
	fi

configure-test: deps deps-test
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || ! grep -qx 'BUILD_TESTING:BOOL=ON' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON $(CCACHE_FLAG) >/dev/null; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: configure-test
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# make test-sanitize: the suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-address-undefined;
# make test-sanitize SANITIZE=thread: with ThreadSanitizer in build-thread.
SANITIZE ?= address,undefined
test-sanitize:
	@JOBS=$(JOBS) scripts/test-sanitize $(SANITIZE)

# make run: the example task without windows, its log and exit code;
# make run ARGS='...': the program with these arguments.
run: build
ifneq ($(strip $(ARGS)),)
	@$(BUILD_DIR)/bin/Velkor $(ARGS)
else
	@scripts/run-example $(BUILD_DIR)
endif

clean:
	rm -rf $(BUILD_DIR)
