# Wraps CMake: `make` builds build/korvant, `make test` runs every test under
# the sanitizers and then in the release build, `make demo` runs the program
# on a copy of the sample board, `make fuzz` fuzzes each target of fuzz/ for
# FUZZ_SECONDS (clang++ and libFuzzer) and reports executions and findings.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all test demo bench fuzz clean

all:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

test:
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

demo: all
	sh tools/demo.sh

fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/fuzz.sh run

bench: all
	build/bench build/korvant

clean:
	rm -rf build
