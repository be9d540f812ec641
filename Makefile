# Wraps CMake. "make run" builds layersim and runs it on worlds/two-nodes.world;
# "make test" builds and runs every test, normally and under the sanitizers.
# Both install missing Debian packages first (scripts/install-deps); "make
# build" and the other targets never install anything.
BUILD      ?= build
ASAN_BUILD ?= build-asan
CMAKE_ARGS ?=

.PHONY: all deps configure build run test test-normal test-sanitize bench clean

all: build

deps:
	@scripts/install-deps

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD)

# Only what the example run needs: the program, not the tests and tools.
run: deps configure
	cmake --build $(BUILD) --target layersim
	@scripts/run-example two-nodes 7 200000

test: deps test-normal test-sanitize

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAYERSIM_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j2

bench: build
	$(BUILD)/bench/kernel_bench
	$(BUILD)/bench/load_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
