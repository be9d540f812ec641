# Wraps CMake. "make run" builds layersim and runs it on worlds/two-nodes.world;
# "make test" builds and runs every test, normally and under the sanitizers.
# Both install missing Debian packages first (scripts/install-deps); "make
# build" and the other targets never install any package. "make install
# PREFIX=..." builds and installs layersim under PREFIX (default /usr/local).
BUILD      ?= build
ASAN_BUILD ?= build-asan
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all deps configure build run test test-normal test-sanitize fresh-check install bench bench-compare bench-dumbbell bench-long plots clean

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
	@scripts/run-example --out $(BUILD) two-nodes 7 200000

test: deps test-normal test-sanitize

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAYERSIM_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j2

# "make test" on a fresh minimal Debian root (root and a Debian mirror
# needed): proves that scripts/install-deps installs all that the tests use.
fresh-check:
	scripts/fresh-check

# The program, its front-end script, the example worlds, the world-file
# guide and the manual page; the tests and libraries stay in the build.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	$(BUILD)/bench/kernel_bench
	$(BUILD)/bench/load_bench
	bench/pairs/make-world 1 100000 200000 > $(BUILD)/pairs1.world
	@bash -c 'echo "one pair for 0.2 s, trace to /dev/null:"; time $(BUILD)/layersim -x -s 1 $(BUILD)/pairs1.world 200000 > /dev/null' 

# layersim against the ns-3 peer, side by side; rewrites the table in
# bench/README.md. Installs ns-3 when missing; takes about a quarter of an hour.
bench-compare:
	bench/pairs/compare --write-readme

# The dumbbell of 1 to 100 flows against the ns-3 peer: wall time, memory,
# events and both simulators' results; rewrites bench/README.md's tables.
# Builds the peer when it is missing; takes about five minutes.
bench-dumbbell: configure
	cmake --build $(BUILD) --target layersim
	LAYERSIM=$(BUILD)/layersim bench/dumbbell/compare --write-readme

# One flow for 600 simulated seconds: wall time, memory, and the goodput
# either side of the sequence numbers' wrap; rewrites bench/README.md's table.
bench-long: configure
	cmake --build $(BUILD) --target layersim
	bench/long-run/run --write-readme

# The pictures in docs/plots: lossy.world, seed 7, 200 ms, drawn by
# scripts/layersim-plot (needs gnuplot and tshark: make deps); the queue and
# window of bottleneck.world, and the buffer-size sweep of
# docs/experiments.md.
plots: configure
	cmake --build $(BUILD) --target layersim
	rm -rf $(BUILD)/plots && mkdir -p $(BUILD)/plots
	$(BUILD)/layersim -x -s 7 --trace=none --pcap $(BUILD)/plots/lossy.pcap --log-params $(BUILD)/plots worlds/lossy.world 200000 > /dev/null
	scripts/layersim-plot $(BUILD)/plots docs/plots
	rm -rf $(BUILD)/plots-bottleneck && mkdir -p $(BUILD)/plots-bottleneck
	$(BUILD)/layersim -x -s 7 --trace=none --pcap $(BUILD)/plots-bottleneck/b.pcap --log-params $(BUILD)/plots-bottleneck worlds/bottleneck.world 200000 > /dev/null
	scripts/layersim-plot $(BUILD)/plots-bottleneck
	cp $(BUILD)/plots-bottleneck/queue.png docs/plots/bottleneck-queue.png
	cp $(BUILD)/plots-bottleneck/cwnd.png docs/plots/bottleneck-cwnd.png
	rm -rf $(BUILD)/buffers
	scripts/layersim-sweep worlds/bottleneck.template --set queue=1,2,3,5,10,20,50,100 \
	    --set bandwidth=10 --seeds 1..1 --stop 4000000 --out $(BUILD)/buffers \
	    --plot --metric link1.phy1.utilisation --layersim $(BUILD)/layersim
	cp $(BUILD)/buffers/plot-link1.phy1.utilisation.png docs/plots/buffers-utilisation.png

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
