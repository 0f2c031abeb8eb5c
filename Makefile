# The only commands a newcomer needs: `make play` and `make test`.

# What playing needs: a compiler, CMake and the libraries the game links, and its font.
PLAY_PACKAGES := build-essential cmake pkg-config \
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev \
  libplist-dev nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev libicu-dev fonts-seto
# What the tests need besides: the test and benchmark frameworks, an HTTP server library, a JDK
# for the JNI tests in a real VM, an X server and xdotool for the window tests (real mouse and key
# events), clang with libFuzzer, and the page's other browser engines: WebKit (WebKitGTK's driver and
# browser) and Firefox.
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev \
  openjdk-17-jdk-headless xvfb xauth xdotool \
  clang libclang-rt-14-dev webkit2gtk-driver firefox-esr
DEB_PACKAGES := $(PLAY_PACKAGES) $(TEST_PACKAGES)
# Only the asset scripts need these (make assets).
ASSET_PACKAGES := librsvg2-bin imagemagick sox lame fonttools zopfli

# Compile jobs of every build, `make play` included: JOBS=N on the command line sets them.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
# The browser build (make web): its libraries, emscripten's cache and the page live here.
WEB_BUILD ?= build-web
WEB_LIB_JOBS ?= $(JOBS)
WEB_PORT ?= 8765
# The address make web-serve listens on: WEB_HOST=0.0.0.0 opens it to the networks this machine is on.
WEB_HOST ?= 127.0.0.1
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target: `make fuzz` searches long, `make test` runs a short smoke of each.
FUZZ_TIME ?= 600
FUZZ_SMOKE_TIME ?= 30
FUZZ_TARGETS := plist save sheet texture_archive image script info_document recording
# The labels of the sanitizer run; see test-asan.
ASAN_LABELS := unit|scenario|golden|http

# Progress lines only, not make's "Entering directory" for every recursion.
MAKEFLAGS += --no-print-directory

.PHONY: all deps play-deps asset-deps build test test-fast test-asan fuzz fuzz-smoke fuzz-build play bench assets contact-sheet format clean web web-serve

all: build

deps:
	@scripts/deps.sh $(DEB_PACKAGES)

play-deps:
	@scripts/deps.sh $(PLAY_PACKAGES)

asset-deps:
	@scripts/deps.sh $(ASSET_PACKAGES)

# Everything: the program, the tests and the benchmarks.
build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSAGI_TESTS=ON -DUSAGI_BENCH=ON \
	  -DUSAGI_WEB_SITE=$(abspath $(WEB_BUILD))/site >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Every test of the normal build (with the web page, label web, which make web builds), then every
# test again under the sanitizers, then a short fuzzing smoke of each fuzz target.
test: deps
	@$(MAKE) build
	@$(MAKE) web
	@web/scripts/fetch-nginx.sh $(WEB_BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) test-asan
	@$(MAKE) fuzz-smoke

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# AddressSanitizer and UndefinedBehaviorSanitizer over every test label. The jni tests
# run without the leak checker: the Java VM they start keeps memory until the process ends, which
# the checker would report as ours (memory errors are still caught).
test-asan:
	@echo "Sanitizer run (ASan/UBSan): the $(ASAN_LABELS) tests with leak checking, then the jni tests"
	@echo "without it (the JVM keeps its memory to the end of the process)."
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DUSAGI_SANITIZE=ON -DUSAGI_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 900 -L '$(ASAN_LABELS)'
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) --timeout 900 -L jni

# libFuzzer targets (clang, ASan and UBSan). Each runs with its seeds from fuzz/seeds/ and the inputs it
# found before (kept in $(FUZZ_BUILD)/corpus/); a crash input lands in $(FUZZ_BUILD)/crashes/ and the
# run fails. Keep a crash input as a regression case in fuzz/regressions/<target>/ once it is mended:
# the unit tests replay them all.
fuzz-build:
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSAGI_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

# The smoke in make test has a fixed seed, so that a run on a fresh machine repeats the last one.
fuzz-smoke: fuzz-build
	@FUZZ_SEED=1 scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_TIME) $(FUZZ_TARGETS)

# Only what playing needs: the program and its sprite sheets, without tests or benchmarks. A build
# folder that already has the tests configured keeps them (they are just not built here).
play: play-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DUSAGI_TESTS=OFF -DUSAGI_BENCH=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target usagi
	@scripts/play.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

assets: asset-deps
	assets/render.sh

contact-sheet: asset-deps build
	assets/contact_sheet.sh $(BUILD)

format:
	find stage Classes platform app tools tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# The game as a web page in $(WEB_BUILD)/site, from Debian's packages and source packages only. The
# first build compiles the libraries (a few minutes); they are kept in $(WEB_BUILD), so later builds
# take seconds. It uses the desktop build in $(BUILD) for the packed sprite sheets.
web: play-deps
	@web/scripts/build.sh $(WEB_BUILD) $(BUILD) $(JOBS) $(WEB_LIB_JOBS)

# Serves the page and the info document on 127.0.0.1:$(WEB_PORT) (make web-serve WEB_PORT=9000;
# WEB_HOST=0.0.0.0 for a phone on the same network). It installs the HTTP server library it needs.
web-serve: web
	@web/scripts/serve.sh $(WEB_BUILD)/site $(BUILD) "$(WEB_PORT)" "$(WEB_HOST)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
