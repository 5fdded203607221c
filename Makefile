# The two commands: `make run` and `make test`. Each installs what it needs first.
# Style and checking tools: `make lint`, `make format`, `make tidy`, `make test-sanitize`.
BUILD          ?= build
TEST_BUILD     ?= build-test
# Sanitizers of `make test-sanitize`: address,undefined, or thread (each in a folder of its own).
SANITIZE       ?= address,undefined
SANITIZE_BUILD ?= build-sanitize$(if $(filter address$(comma)undefined,$(SANITIZE)),,-$(subst $(comma),-,$(SANITIZE)))
JOBS           ?= $(shell nproc)
comma          := ,
CMAKE_GEN      := -G Ninja
CLANG_FORMAT   ?= clang-format-19
CLANG_TIDY     ?= clang-tidy-19
RUN_TIDY       ?= run-clang-tidy-19
# Every C and C++ file of ours, NUL-separated.
CXX_FILES      := find src tests tools bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0

.PHONY: run test deps web-deps build build-test bench clean lint format tidy test-sanitize

deps:
	@bash scripts/install-deps.sh

# The web packages, for the tools that need them outside the build (eslint).
web-deps: deps
	@[ -x web/node_modules/.bin/eslint ] || (cd web && npm ci --no-audit --no-fund --loglevel=error)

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

# Checks the layout of the C++ code and runs eslint over web/; changes no file.
lint: web-deps
	@status=0; \
	$(CXX_FILES) | xargs -0 $(CLANG_FORMAT) --dry-run -Werror || status=1; \
	(cd web && npm run lint --silent) || status=1; \
	exit $$status

# Lays out the C++ code after .clang-format.
format: deps
	$(CXX_FILES) | xargs -0 $(CLANG_FORMAT) -i

# clang-tidy with the checks of .clang-tidy over our sources, from the test build's compile commands.
# Deprecations are the compiler's to report (-Wall, -Werror in CI): clang 19 also flags GCC 12's own
# std::stable_sort.
tidy: build-test
	$(RUN_TIDY) -quiet -p $(TEST_BUILD) -clang-tidy-binary $$(command -v $(CLANG_TIDY)) -j $(JOBS) \
	  -extra-arg=-Wno-deprecated-declarations \
	  '$(CURDIR)/(src|tests|tools|bench)/'

# The native suites built with the sanitizers of SANITIZE (AddressSanitizer and
# UndefinedBehaviorSanitizer unless told; SANITIZE=thread for ThreadSanitizer, with the
# suppressions of tests/tsan.supp), in a folder of their own; the window and web tests are
# left to `make test`.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_GEN) -DPARLUNE_AUTOMATION=OFF -DPARLUNE_SANITIZE=$(SANITIZE)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^(web_|shell\.window|e2e\.)'

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(SANITIZE_BUILD) build-sanitize build-sanitize-*
