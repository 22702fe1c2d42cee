# The two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
.DEFAULT_GOAL := run
JOBS ?= $(shell nproc)

.PHONY: deps build run test test-unit bench clean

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

clean:
	rm -rf build build-asan build-tsan build-bench
