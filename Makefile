# The two set-up commands: `make run` and `make test`. Both install what they need first.
SANITIZE ?= 0
ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_FLAGS += -DKESTROVA_SANITIZE=ON
else
BUILD ?= build
endif
JOBS ?= $(shell nproc)
# The build's own makes run below this one: without this each of them names its folder on
# entering and leaving, some seventy lines around cmake's progress.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build demo run test fuzz clean

deps:
	scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the window comes up without waiting for the test programs.
demo: configure
	cmake --build $(BUILD) --target demo -j $(JOBS)

# A Trevalo already running is said at once, before anything is configured or built.
run:
	@scripts/run-demo.sh --running || { $(MAKE) demo && scripts/run-demo.sh $(BUILD); }

# The bounded fuzzing run goes first so that the test summary is the last thing printed.
# A compiler warning in our code fails it, and so fails CI.
test: CMAKE_FLAGS += -DKESTROVA_WERROR=ON
test: build
	scripts/fuzz.sh
	scripts/run-tests.sh $(BUILD)

clean:
	rm -rf build build-sanitize build-fuzz
