# Every target that builds first installs what the build and the tests need (idempotent).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs; FUZZ_JOBS targets run at once.
FUZZ_SECONDS ?= 20
FUZZ_JOBS ?= 4
JOBS ?= $(shell nproc)
# Each web-view test runs a web process of about 400 MB: keep only a few at once.
WEBVIEW_JOBS ?= 3
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps configure build run test test-sanitize fuzz bench soak package clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: deps build
	./$(BUILD)/velto-system-monitor

test: deps build
	scripts/desktop-session scripts/run-tests $(BUILD) $(JOBS) $(WEBVIEW_JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) -L unit --output-on-failure -j$(JOBS)

# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer over every reader of outside input.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 -DVELTO_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS)
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: deps build
	scripts/desktop-session scripts/run-benchmarks $(BUILD)

# Not in CI: the real program for SOAK_MINUTES at its fastest speed, its memory sampled every 10 s.
SOAK_MINUTES ?= 60
soak: deps build
	scripts/desktop-session $(BUILD)/bench/app_cost_bench --soak $(SOAK_MINUTES)

# The Debian package lands in $(BUILD)/, named <package>_<version>_<architecture>.deb.
package: deps build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
