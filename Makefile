# veskterm: the two commands a newcomer needs.
#   make run   build the program and play ten minutes of the sample channel in the terminal UI
#   make test  build and run every test (also under AddressSanitizer/UBSan)
#   make package  the Debian package, build/veskterm_<version>_<arch>.deb
#   make reliability  the program killed at 100 random moments of a long run
#   make soak  a million frames of a busy channel, without and with web clients, with --db
#              and --mqtt: memory, descriptors, every mail stored once, every frame kept
#   make faults-long  the link and signal tests for minutes (and a silent modem for an hour)
#   make deps  the Debian packages CI needs (each target installs its own: deps-build, ...)

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# What `make run` plays: ten minutes of the sample channel, made at build time.
SAMPLE     ?= $(BUILD)/sample-channel-long.kiss

# The Debian packages, by what needs them. The program itself (libmicrohttpd
# serves the web view, libjs-leaflet is its map, built into the program,
# libsqlite3 keeps the frame database, libmosquitto publishes over MQTT):
BUILD_PACKAGES   := g++ cmake make pkg-config libncurses-dev libpcap-dev libmicrohttpd-dev libjs-leaflet \
                    libsqlite3-dev libmosquitto-dev
# `make package` (dpkg-shlibdeps, and the file tool CPack asks it through):
PACKAGE_PACKAGES := dpkg-dev file
# `make test`: GoogleTest, nlohmann-json (the tests read the JSON lines back
# with it), and the tools the tests check the program's work with (tshark
# reads the recordings, direwolf's gen_packets, atest and decode_aprs check
# the TNC2 lines and the APRS table, tmux is the real terminal, chromium
# renders the mail indexes and the web view (driven over its DevTools
# protocol by python3-websocket), promtool of the prometheus package checks
# the metrics, systemd-analyze and man read the unit and the manual page,
# the sqlite3 shell reads the frame database, mosquitto is the broker the
# MQTT tests start and mosquitto-clients its subscriber, openssl makes their
# test CA).
TEST_PACKAGES    := $(PACKAGE_PACKAGES) libgtest-dev libgmock-dev nlohmann-json3-dev python3 tmux tshark direwolf \
                    chromium python3-websocket prometheus systemd man-db sqlite3 mosquitto mosquitto-clients openssl
# `make fuzz` and `make fuzz-ci` (clang's libFuzzer runtime is in libclang-rt-14-dev):
FUZZ_PACKAGES    := clang libclang-rt-14-dev
# `make bench`, beside the test packages (the whole-program run times tshark):
BENCH_PACKAGES   := libbenchmark-dev valgrind time

.PHONY: all deps deps-build deps-package deps-test deps-fuzz deps-bench build run test test-fast \
        package fuzz fuzz-build fuzz-ci soak faults-long bench bench-build bench-whole reliability clean
FUZZ_SECONDS ?= 60

all: build

# Installs the packages of the list that are missing (as root), or says how.
define install-missing
	@missing=""; for p in $(1); do \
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
endef

# `make deps` installs what CI runs: the tests and the fuzz targets.
deps:
	$(call install-missing,$(sort $(BUILD_PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)))
deps-build:
	$(call install-missing,$(BUILD_PACKAGES))
deps-package:
	$(call install-missing,$(sort $(BUILD_PACKAGES) $(PACKAGE_PACKAGES)))
deps-test:
	$(call install-missing,$(sort $(BUILD_PACKAGES) $(TEST_PACKAGES)))
deps-fuzz:
	$(call install-missing,$(sort $(BUILD_PACKAGES) $(FUZZ_PACKAGES)))
deps-bench:
	$(call install-missing,$(sort $(BUILD_PACKAGES) $(TEST_PACKAGES) $(BENCH_PACKAGES)))

# The optimised build of the program, with its tests when GoogleTest is there.
define build-program
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)
endef
# ctest fails a run that finds no test at all.
CTEST := ctest --output-on-failure --no-tests=error -j$(JOBS)

build: deps-build
	$(build-program)

# Only the program and the sample it plays are built: the UI is up in
# seconds, the test suite waits for `make test`.
run: deps-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS) --target veskterm demo_sample
	mkdir -p $(BUILD)/run
	./$(BUILD)/veskterm -B9600 --file $(SAMPLE) --dir $(BUILD)/run

test: test-fast
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

# The long runs of crash safety, not part of `make test` (which kills the
# program three times): the program killed with SIGKILL at KILLS random
# moments of a long mixed run (tests/app/kill_test.cpp), from KILL_SEED.
KILLS     ?= 100
# and the frame database killed DB_KILLS times during a run fed by a modem
# (tests/serve/database_test.cpp; make test kills it three times), with the
# MQTT broker's restart mid-stream.
DB_KILLS  ?= 20
KILL_SEED ?= 1
reliability: deps-test
	$(build-program)
	VESKTERM_KILLS=$(KILLS) VESKTERM_KILL_SEED=$(KILL_SEED) ./$(BUILD)/tests/test_app --gtest_filter='KillTest.*'
	VESKTERM_DB_KILLS=$(DB_KILLS) VESKTERM_KILL_SEED=$(KILL_SEED) ./$(BUILD)/tests/test_serve \
	  --gtest_filter='Database.KilledAtRandom*:Mqtt.ABrokerAway*'

# The Debian package from the optimised build: `apt install ./build/veskterm_*.deb`.
package: deps-package
	$(build-program)
	cd $(BUILD) && cpack -G DEB

# One build and the plain test run, for quick turns while working.
test-fast: deps-test
	$(build-program)
	cd $(BUILD) && $(CTEST)

# The soak: a million frames of a busy channel through the program with every
# store on (tests/soak): resident memory and descriptors at 100,000 and at
# 1,000,000 frames, and every bulletin and broadcast file of the channel's
# manifest stored exactly once; first alone, then with 16 clients of the web
# view connected (15 live streams and one asking for every other page), then
# with --db and --mqtt (a local Mosquitto) on, fed at 10,000 frames a second:
# the database holds exactly the frames taken (their count, every thousandth
# row compared) and the subscriber has a message for each.
# SOAK_ARGS="--frames 200000 --first 20000" for a shorter one; --keep keeps
# the data directory.
SOAK_ARGS ?=
soak: deps-test
	$(build-program)
	./$(BUILD)/tests/soak $(SOAK_ARGS)
	./$(BUILD)/tests/soak --web-clients 16 $(SOAK_ARGS)
	./$(BUILD)/tests/soak --db --mqtt $(SOAK_ARGS)

# The long forms of the link and signal tests, all at once: minutes of a full
# line and of links going away, gigabytes without FEND, an hour of a silent
# modem, two hundred stops at random moments (tests/long_runs.py).
faults-long: deps-test
	$(build-program)
	python3 tests/long_runs.py --build $(BUILD)

# Fuzz targets under clang with ASan/UBSan (every library source instrumented).
FUZZ_BUILD      ?= build-fuzz
FUZZ_CI_SECONDS ?= 10
# Stack traces of a crash name files and lines (Debian keeps the symbolizer
# of clang 14 outside PATH unless the llvm package is installed).
FUZZ_SYMBOLIZER := $(firstword $(shell command -v llvm-symbolizer 2>/dev/null) \
                     $(wildcard /usr/lib/llvm-14/bin/llvm-symbolizer))
# The targets' data directories go to a RAM file system where there is one:
# every state and mail the store writes is flushed to the disk, which on a
# disk would take most of a fuzzing run's time.
FUZZ_TMPDIR     ?= $(if $(wildcard /dev/shm),/dev/shm,/tmp)
FUZZ_ENV        := TMPDIR=$(FUZZ_TMPDIR) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
                   $(if $(FUZZ_SYMBOLIZER),ASAN_SYMBOLIZER_PATH=$(FUZZ_SYMBOLIZER))

fuzz-build: deps-fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON \
	  -DVESK_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

# Runs each fuzz target for FUZZ_SECONDS from its seed corpus, FUZZ_JOBS of
# them at once; what it finds goes to $(FUZZ_BUILD)/corpus/<name>, crashing
# inputs to $(FUZZ_BUILD)/artifacts, its output to $(FUZZ_BUILD)/logs, and a
# table of runs, edges and corpus sizes to $(FUZZ_BUILD)/logs/summary.txt.
# FUZZ_TARGETS="ip arp" runs only those. Before handing back a change:
#   make fuzz FUZZ_SECONDS=1800 FUZZ_JOBS=12
FUZZ_TARGETS ?= $(patsubst fuzz/fuzz_%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))
FUZZ_JOBS    ?= 1
fuzz: fuzz-build
	$(FUZZ_ENV) python3 fuzz/run_targets.py --build $(FUZZ_BUILD) --seconds $(FUZZ_SECONDS) \
	  --jobs $(FUZZ_JOBS) $(FUZZ_TARGETS)

# CI: each target briefly (FUZZ_CI_SECONDS) on a scratch copy of its seed
# corpus, so the committed corpus stays as it is. A crash, a leak or a hang (an
# input running longer than 10 s) fails the target; every target runs, and the
# last line counts them.
fuzz-ci: fuzz-build
	@scratch=$$(mktemp -d); trap 'rm -rf "$$scratch"' EXIT; \
	mkdir -p $(FUZZ_BUILD)/artifacts; passed=0; failed=0; \
	for name in $(FUZZ_TARGETS); do \
	  mkdir -p "$$scratch/$$name"; cp -R fuzz/corpus/$$name/. "$$scratch/$$name/"; \
	  echo "== fuzz_$$name: $(FUZZ_CI_SECONDS) s from $$(ls fuzz/corpus/$$name | wc -l) seeds"; \
	  if $(FUZZ_ENV) $(FUZZ_BUILD)/fuzz/fuzz_$$name -max_total_time=$(FUZZ_CI_SECONDS) -timeout=10 \
	      -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$name- "$$scratch/$$name" \
	      > "$$scratch/$$name.log" 2>&1; then \
	    passed=$$((passed + 1)); \
	    grep -E 'DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$$scratch/$$name.log"; \
	  else \
	    failed=$$((failed + 1)); tail -80 "$$scratch/$$name.log"; echo "fuzz_$$name FAILED"; \
	  fi; \
	done; \
	echo "fuzz: $$passed passed, $$failed failed"; [ $$failed -eq 0 ]

# Benchmarks of the per-frame path (optimised build in build-bench).
# Repetitions run interleaved so that a machine whose speed drifts moves
# every member of a comparison alike; BENCH_ARGS= runs each once.
BENCH_BUILD ?= build-bench
BENCH_ARGS  ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
               --benchmark_report_aggregates_only=true
# Then the whole program against tshark on the same frames (bench/whole_program.py;
# WHOLE_ARGS="--frames 20000 --memory-sizes 20000" for a quick turn). `make bench-whole`
# runs only that. Then the web view's cost (bench/web_view.py; WEB_ARGS=
# "--frames 50000" for a quick turn).
WHOLE_ARGS  ?=
WEB_ARGS    ?=
bench-build: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j$(JOBS)

bench: bench-build
	./$(BENCH_BUILD)/bench/vesk_bench $(BENCH_ARGS)
	python3 bench/whole_program.py --build $(BENCH_BUILD) $(WHOLE_ARGS)
	python3 bench/web_view.py --build $(BENCH_BUILD) $(WEB_ARGS)
	python3 bench/db_mqtt.py --build $(BENCH_BUILD)

bench-whole: bench-build
	python3 bench/whole_program.py --build $(BENCH_BUILD) $(WHOLE_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
