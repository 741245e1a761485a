# Everything starts here on a fresh Debian machine:
#   make demo   runs the main job against the simulated network (FAST=1: sped up)
#   make test   builds everything and runs every test
#   make check  builds everything and runs the fast tier, in seconds
BUILD ?= build
JOBS ?= $(shell nproc)
# The real-time cases mostly wait (on pcpsim's far side, paced as a real
# line is, on a timer, on a program's answer), so more of them run at once
# than there are cores: never fewer than 8, nor than JOBS. On a machine of
# two cores they are most of the suite's time, which this divides by four.
REALTIME_JOBS ?= $(shell j=$(JOBS); echo $$((j < 8 ? 8 : j)))

TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
# WERROR=ON makes every compiler warning an error, in each of the builds
# below (CI runs so). Given, it is put into an existing build's settings too.
WERROR ?=
WERROR_FLAG = $(if $(WERROR),-DRINGMATE_WERROR=$(WERROR))
# DEBUG_INFO=-g1 gives the builds below line tables only in place of the
# full debug information (-g): enough for a sanitizer's report and a
# backtrace, not for a debugger's look at variables, and it halves the
# compile time of the test sources (-g's variable tracking), the
# sanitizers' most. The code is the same either way. CI builds so; given,
# it is put into an existing build's settings too.
DEBUG_INFO ?=
DEBUG_FLAG = $(if $(DEBUG_INFO),-DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 $(DEBUG_INFO) -DNDEBUG')

# A case with no time limit of its own (the fast tier's take seconds at
# most) is stopped at two minutes: a hang fails it rather than the whole run.
CTEST = ctest --timeout 120

.PHONY: all deps configure build test check realtime tsan tsan-build tsan-fast tsan-realtime asan asan-build \
  asan-fast asan-realtime fuzz fuzz-build bench demo demo-dos \
  package clean

all: build

# What deps installs: everything (make test, CI), or only what a demo
# needs; each demo sets its own for the steps it depends on.
DEPS_FOR ?= all

deps:
	@bash tools/install-deps $(DEPS_FOR)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG) $(DEBUG_FLAG)

# Configured again each time: what deps has installed since (GoogleTest
# and Google Benchmark after make demo, DOSBox after make test) is looked
# for anew, where a build configured before it came would lack it.
configure: deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) $(WERROR_FLAG) $(DEBUG_FLAG) > /dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite: the fast tier (ctest label fast), which keeps the
# processor busy, at JOBS; then the real-time cases (label realtime: the
# real programs, DOSBox, Debian's servers, in real time) and the package's
# check at REALTIME_JOBS. The second runs whatever the first found: every
# failure is told.
test: build
	@status=0; \
	echo '$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L fast'; \
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L fast || status=1; \
	echo '$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(REALTIME_JOBS) -LE fast'; \
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(REALTIME_JOBS) -LE fast || status=1; \
	exit $$status

# The real-time cases and the package's check alone: make test's second
# part, for a run that has had make check already.
realtime: build
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(REALTIME_JOBS) -LE fast

# The fast tier alone (label fast): seconds in all, no DOSBox, no
# real-time waits. The scenario tables in virtual time, the unit suites, the
# build's own checks, and tests that start pcpsim or a program of the Linux
# machine and speak to it over pseudo-terminals, pipes and sockets on
# 127.0.0.1: each waits for an event, with a deadline, and for a fraction
# of a second at most where it shows that nothing comes.
check: build
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L fast

# What the sanitizer builds run besides the fast tier: the real-time cases
# that exercise the Linux program's threads and signals. The receive pump is
# a thread of its own that shares the ring, the UART model and the
# transcript with the main flow; the signals and the terminal's job control
# reach the program at any moment of a call. So: the seeded signals at every
# moment over both kinds of line, and the vanishing line (linux_signals_);
# job control and the terminal (linux_jobs_, linux_call_terminal and
# linux_call_keys); SIGTERM in a wait and in a D: command; the hostile
# peer's floods, which keep the pump busy while a wait is timed or a signal
# comes, and whose sub-negotiation must not grow the memory; the transcript,
# which the pump writes too, also to a FIFO that stalls and up to a signal's
# exit (linux_misuse_); and Ctrl-C before the port opens (ringmate_program).
# Left out: the other whole calls (the signal seeds make whole calls on both
# kinds of line already), the lock files, the boards, the first-night
# messages and the package, which add no thread or signal of their own; the
# DOS cases do not build with a sanitizer at all.
SANITIZED_CASES = ^(linux_signals_.*|linux_jobs_.*|linux_misuse_.*|ringmate_program|linux_call_(sigterm|sigterm-command|terminal|keys|transcript|transcript-findings|nop-flood-wait|nop-flood-sigterm|sub-flood))$$

# The fast tier and SANITIZED_CASES with ThreadSanitizer: the receive ring is
# shared with an interrupt handler that runs on another thread on the host.
# CMake labels those sanitize. tsan-build builds it without running
# anything; tsan-fast and tsan-realtime run one part each on the tree it
# built, to run again the part that failed.
tsan-build: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGMATE_SANITIZE=thread \
	  -DRINGMATE_SANITIZED_CASES='$(SANITIZED_CASES)' $(WERROR_FLAG) $(DEBUG_FLAG)
	cmake --build $(TSAN_BUILD) -j $(JOBS)

# pcpsim's pool and log writer live until the process ends; with threads
# alive at exit ThreadSanitizer sleeps a second by default (atexit_sleep_ms),
# which every test that times pcpsim's stop would count as pcpsim's own.
# The fast tier first, then the real-time cases alone, a few at a time:
# those time signals to 100 ms, and a sanitizer's programs take the
# processor many times over, so beside the fast tier, or at one job a core,
# they went past their bounds (at four, one seed group of 43 still did).
SANITIZED_JOBS ?= 2
SANITIZED_FAST = $(CTEST) --test-dir $(1) --output-on-failure --no-tests=error -j $(JOBS) -L '^fast$$'
SANITIZED_REALTIME = $(CTEST) --test-dir $(1) --output-on-failure --no-tests=error -j $(SANITIZED_JOBS) \
	-L '^sanitize$$' -LE '^fast$$'
TSAN_ENV = export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:handle_segv=0:atexit_sleep_ms=0
ASAN_ENV = export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

tsan: tsan-build
	@$(TSAN_ENV); status=0; \
	  $(call SANITIZED_FAST,$(TSAN_BUILD)) || status=1; \
	  $(call SANITIZED_REALTIME,$(TSAN_BUILD)) || status=1; \
	  exit $$status

tsan-fast:
	@$(TSAN_ENV); $(call SANITIZED_FAST,$(TSAN_BUILD))

tsan-realtime:
	@$(TSAN_ENV); $(call SANITIZED_REALTIME,$(TSAN_BUILD))

# The same with AddressSanitizer and UndefinedBehaviorSanitizer: any
# out-of-bounds access, leak or undefined operation fails the test.
# asan-build, asan-fast and asan-realtime as for ThreadSanitizer.
asan-build: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGMATE_SANITIZE=address,undefined \
	  -DRINGMATE_SANITIZED_CASES='$(SANITIZED_CASES)' $(WERROR_FLAG) $(DEBUG_FLAG)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

asan: asan-build
	@$(ASAN_ENV); status=0; \
	  $(call SANITIZED_FAST,$(ASAN_BUILD)) || status=1; \
	  $(call SANITIZED_REALTIME,$(ASAN_BUILD)) || status=1; \
	  exit $$status

asan-fast:
	@$(ASAN_ENV); $(call SANITIZED_FAST,$(ASAN_BUILD))

asan-realtime:
	@$(ASAN_ENV); $(call SANITIZED_REALTIME,$(ASAN_BUILD))

# Each libFuzzer target (clang, ASan and UBSan) for FUZZ_SECONDS on a copy
# of its seed corpus in tests/fuzz/corpus; a crash fails it. fuzz-build
# builds them without running anything.
fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_WERROR=$(WERROR) FUZZ_DEBUG_INFO=$(DEBUG_INFO) bash tools/fuzz

fuzz-build: deps
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_WERROR=$(WERROR) FUZZ_DEBUG_INFO=$(DEBUG_INFO) bash tools/fuzz --build-only

# The benchmarks, optimised as the program is; their figures go into
# bench/RESULTS.md by hand, with the machine they ran on. The waits' figures
# are medians of three repetitions: one pass on a shared machine is noisy.
bench: build
	$(BUILD)/ringmate_bench --benchmark_counters_tabular=true --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	$(BUILD)/scenario_bench --benchmark_counters_tabular=true
	$(BUILD)/line_bench $(BUILD)/ringmate
	$(BUILD)/peer_bench $(BUILD)/ringmate
	bash bench/dos_bench.sh $(BUILD)
	python3 bench/calls_bench.py $(BUILD)/pcpsim
	$(BUILD)/login_bench
	python3 bench/starved_bench.py $(BUILD)/pcpsim

# A whole call against pcpsim on a pseudo-terminal, in real time; only the
# two programs it needs are built, and only what they need is installed (a
# compiler and CMake). FAST=1 plays the far side 20 times faster.
demo: DEPS_FOR = demo
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target ringmate pcpsim
	@FAST=$(FAST) bash tools/demo $(BUILD)

# The Debian package of the programs, their manual pages, the examples and
# RINGMATE.COM, made with CPack in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# The same call made by RINGMATE.COM inside DOSBox, through its soft modem;
# what it needs is installed (the real-mode compiler and DOSBox), and only
# RINGMATE.COM and pcpsim are built.
demo-dos: DEPS_FOR = demo-dos
demo-dos: configure
	cmake --build $(BUILD) -j $(JOBS) --target ringmate_dos pcpsim
	@bash tools/demo-dos $(BUILD)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
