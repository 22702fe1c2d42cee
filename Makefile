# The two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
.DEFAULT_GOAL := run
JOBS ?= $(shell nproc)

.PHONY: deps build run test test-unit bench clean windows

deps:
	@bash tools/install-deps.sh web

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@./build/nh3-station

test: deps
	@bash tools/run-tests.sh

bench: deps
	@bash tools/run-bench.sh

# nh3-station.exe for Windows (build-windows/), cross-compiled with mingw-w64.
windows:
	@bash tools/install-deps.sh windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-bench build-windows build-clang
