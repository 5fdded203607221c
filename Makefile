# The two commands: `make run` and `make test`. Each installs what it needs first.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run test deps build build-test bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DPARLUNE_AUTOMATION=OFF
	cmake --build $(BUILD) -j $(JOBS)

# The test build also carries the automation hooks that the window tests drive.
build-test: deps
	cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DPARLUNE_AUTOMATION=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

bench: build
	@if [ -x bench/run.sh ]; then bash bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
