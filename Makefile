# Entry points. Each configuration has its own build folder.
JOBS    ?= $(shell nproc)
HOME_DIR ?= $(CURDIR)/build-release/home
GEN     := -G Ninja
CTEST   := ctest --output-on-failure -j $(JOBS) --timeout 600

.PHONY: deps test test-asan test-tsan bench run shots clean

deps:
	bash scripts/install-deps.sh

test: deps test-asan test-tsan

test-asan:
	bash scripts/check_layers.sh
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS="-O1 -g1"
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

test-tsan:
	cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKX_TSAN=ON \
	  -DCMAKE_CXX_FLAGS="-O1 -g1"
	cmake --build build-tsan -j $(JOBS) --target kx_concurrency_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L concurrency --no-tests=ignore

bench: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON -DKX_BUILD_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	bash bench/run_all.sh build-release

run: deps
	cmake -S . -B build-release $(GEN) -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON -DKX_BUILD_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	mkdir -p $(HOME_DIR)
	./build-release/server/desktop/kx_server --home $(HOME_DIR)

# The console's scenes as build-shots/*.png, rendered on a virtual X display.
shots:
	cmake -S . -B build-shots $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build-shots -j $(JOBS) --target kx_admin_shots
	xvfb-run -a -s "-screen 0 1280x800x24" ./build-shots/tests/shots/kx_admin_shots build-shots

clean:
	rm -rf build-asan build-tsan build-release build-shots
