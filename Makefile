# Entry points: `make test` installs what is missing, builds and runs every test;
# `make run` builds and runs the app on the default device, switching its contrast on and off.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@tools/install-packages

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	@$(BUILD)/Kourtly.app/kourtly --show-activities --set-contrast high --set-contrast normal $(ARGS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do $$b; done

# Builds the fuzz targets with clang and the sanitizers in build-fuzz and runs each over its
# corpus, then for FUZZ_SECONDS of fresh input.
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOURTLY_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@tools/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD)
