# Front door. Everything goes through the CMake presets; tools/install-deps brings what is missing
# (it is idempotent and quick when nothing is).
JOBS ?= $(shell nproc)

.PHONY: deps build test run bench eval clean

deps:
	./tools/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

run: build
	./build/release/src/app/Glimmerdeck

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target glimmerdeck_benchmarks
	./build/release/bench/glimmerdeck_benchmarks

# Search quality over real terminal screens, drawn once into a cache outside the repo (again when their
# generator changes); tools/eval/install-deps brings the programs that draw them.
eval: deps
	./tools/eval/install-deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target glimmerdeck_search_eval
	./build/release/bench/eval/glimmerdeck_search_eval "$$(./tools/eval/cached-screens)"

clean:
	rm -rf build
