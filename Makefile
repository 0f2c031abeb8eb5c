# The only commands a newcomer needs: `make play` and `make test`.
DEB_PACKAGES := build-essential cmake pkg-config \
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev \
  libplist-dev nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev \
  openjdk-17-jdk-headless xvfb xauth fonts-seto \
  clang libclang-rt-14-dev
# Only the asset scripts need these (make assets).
ASSET_PACKAGES := librsvg2-bin imagemagick sox lame fonttools

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target: `make fuzz` searches long, `make test` runs a short smoke of each.
FUZZ_TIME ?= 600
FUZZ_SMOKE_TIME ?= 30
FUZZ_TARGETS := plist save sheet texture_archive image script

.PHONY: all deps asset-deps build test test-fast test-asan fuzz fuzz-smoke fuzz-build play bench assets contact-sheet format clean

all: build

deps:
	@scripts/deps.sh $(DEB_PACKAGES)

asset-deps:
	@scripts/deps.sh $(ASSET_PACKAGES)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test of the normal build, then the unit and scenario tests again under the sanitizers.
test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) test-asan
	$(MAKE) fuzz-smoke

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DUSAGI_SANITIZE=ON -DUSAGI_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 900 -L 'unit|scenario'

# libFuzzer targets (clang, ASan and UBSan). Each runs with its seeds from fuzz/seeds/ and the inputs it
# found before (kept in $(FUZZ_BUILD)/corpus/); a crash input lands in $(FUZZ_BUILD)/crashes/ and the
# run fails. Keep a crash input as a regression case in fuzz/regressions/<target>/ once it is mended:
# the unit tests replay them all.
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUSAGI_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

# The smoke in make test has a fixed seed, so that a run on a fresh machine repeats the last one.
fuzz-smoke: fuzz-build
	@FUZZ_SEED=1 scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_TIME) $(FUZZ_TARGETS)

play: deps
	$(MAKE) build
	@scripts/play.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

assets: asset-deps
	assets/render.sh

contact-sheet: asset-deps build
	assets/contact_sheet.sh $(BUILD)

format:
	find stage Classes platform app tools tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
