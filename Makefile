# Single entry point: `make run` starts the system, `make test` runs every test.
BUILD      ?= build
TESTBUILD  ?= build/test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Many tests spend their time waiting on a line at a real baud rate: twice as
# many at once as there are cores keeps the cores busy.
TESTJOBS   ?= $(shell expr $(JOBS) \* 2)

.PHONY: deps build run test bench clean

deps:
	@scripts/deps

build: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/release -j $(JOBS)

run: build
	@scripts/run $(BUILD)/release/bin

test: deps
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ctest --output-on-failure -j $(TESTJOBS) --timeout 300
	# The simulated CPU's fast interpreter exists only in optimised builds:
	# run the board's tests once more on a release build.
	cmake -S . -B $(BUILD)/release-board -DCMAKE_BUILD_TYPE=Release -DKVT_ONLY="platform;objconv;disasm;link;chip;monitor;hc11sim" >/dev/null
	cmake --build $(BUILD)/release-board -j $(JOBS)
	cd $(BUILD)/release-board && ctest --output-on-failure -j $(TESTJOBS) --timeout 300

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DKVT_BENCH=ON >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)

clean:
	rm -rf $(BUILD)
