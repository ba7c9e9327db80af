# Wraps CMake: `make` builds build/korvant, `make test` runs every test under
# the sanitizers and then in the release build, `make demo` runs the program
# on a copy of the sample board, `make install` installs the release build
# (PREFIX, default /usr/local; DESTDIR for a staging root), `make package`
# makes the Debian package build/korvant_VERSION_ARCH.deb, `make fuzz`
# fuzzes each target of fuzz/ for FUZZ_SECONDS (clang++ and libFuzzer) and
# reports executions and findings, `make tsan` runs every test under
# ThreadSanitizer, `make format` lays out every .cpp and .h of src/, tests/,
# tools/ and fuzz/ by .clang-format and `make format-check` only reports
# where they differ from it (both need clang-format, or CLANG_FORMAT).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_SECONDS ?= 60
CLANG_FORMAT ?= clang-format
FORMAT_SOURCES = $(shell find src tests tools fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)

.PHONY: all test tsan demo bench install package fuzz format format-check clean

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

tsan:
	cmake --preset thread >/dev/null
	cmake --build --preset thread -j $(JOBS)
	ctest --preset thread -j $(JOBS)

demo: all
	sh tools/demo.sh

fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/fuzz.sh run

bench: all
	build/bench build/korvant

install: all
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

package: all
	cd build && cpack -G DEB

format:
	@$(CLANG_FORMAT) -i $(FORMAT_SOURCES)

format-check:
	@$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_SOURCES)

clean:
	rm -rf build
