# Everything starts here on a fresh Debian machine:
#   make demo   runs the main job against the simulated network
#   make test   builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo clean

all: build

deps:
	@bash tools/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@echo "The demo call needs the simulated network, which is not built yet."
	@echo "Meanwhile, here is the program's own start-up:"
	-$(BUILD)/ringmate

clean:
	rm -rf $(BUILD)
