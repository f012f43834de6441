# veskterm: the two commands a newcomer needs.
#   make run   build and play the bundled sample capture in the terminal UI
#   make test  build and run every test (also under AddressSanitizer/UBSan)

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := g++ clang cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev \
              libbenchmark-dev libpcap-dev libclang-rt-14-dev tmux python3
SAMPLE     ?= examples/sample-channel.kiss

.PHONY: all deps build run test test-fast fuzz fuzz-build bench clean
FUZZ_SECONDS ?= 60

all: build

# Installs the Debian packages that are missing (as root), or says how.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing || exit 1; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get update && sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	mkdir -p $(BUILD)/run
	./$(BUILD)/veskterm -B9600 --file $(SAMPLE) --dir $(BUILD)/run

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

# One build and the plain test run, for quick turns while working.
test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Fuzz targets under clang with ASan/UBSan (every library source instrumented).
fuzz-build: deps
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
	  -DVESK_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build build-fuzz -j$(JOBS)

# Runs each fuzz target for FUZZ_SECONDS from its seed corpus.
fuzz: fuzz-build
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  name=$$(basename $$f); name=$${name#fuzz_}; mkdir -p build-fuzz/corpus/$$name; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

# Benchmarks of the per-frame path (optimised build in build-bench).
# BENCH_ARGS passes options on, e.g. BENCH_ARGS=--benchmark_repetitions=5.
BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	./$(BENCH_BUILD)/bench/vesk_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz build-bench
