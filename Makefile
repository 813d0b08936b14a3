# Entry points. Each configuration has its own build folder.
JOBS    ?= $(shell nproc)
HOME_DIR ?= $(CURDIR)/build-release/home
GEN     := -G Ninja
CTEST   := ctest --output-on-failure -j $(JOBS) --timeout 600

# ccache (optional: the build uses it when it is installed). The checkout is its base folder and the
# checkout's path is mapped out of the debug information, so that a clone in another folder hits the
# cache filled by this one. The precompiled headers need the sloppiness: their time stamps and
# macros differ from one clone to the next while their contents do not.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
# rcc writes each resource file's modification time into its output. The translations are built
# anew in each checkout, so without a fixed time the resource sources of one commit differed from
# clone to clone and always missed the cache. The time of the last commit stands for them all.
export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)

# $(call timed,<phase>,<times file>,<command>): runs the command, then adds its wall time to the
# times file (also when it fails, so that a failing run still says where its time went).
timed = s=$$(date +%s); (set -x; $(3)); rc=$$?; t=$$(( $$(date +%s) - s )); \
	printf '%-12s %5d s (%d min %02d s)\n' '$(1)' $$t $$((t / 60)) $$((t % 60)) | tee -a $(2); exit $$rc
ASAN_TIMES := $(CURDIR)/build-asan/phase-times.txt
TSAN_TIMES := $(CURDIR)/build-tsan/phase-times.txt

.PHONY: deps test test-asan test-tsan bench run shots clean

deps:
	bash scripts/install-deps.sh

test: deps test-asan test-tsan
	@echo "Wall time of each phase:"
	@cat $(ASAN_TIMES) $(TSAN_TIMES)

test-asan:
	bash scripts/check_layers.sh
	mkdir -p build-asan && : > $(ASAN_TIMES)
	@$(call timed,ASan build,$(ASAN_TIMES), \
	  cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS="-O1 -g1" && cmake --build build-asan -j $(JOBS))
	@$(call timed,ASan tests,$(ASAN_TIMES), \
	  cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST))

test-tsan:
	mkdir -p build-tsan && : > $(TSAN_TIMES)
	@$(call timed,TSan build,$(TSAN_TIMES), \
	  cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKX_TSAN=ON \
	  -DCMAKE_CXX_FLAGS="-O1 -g1" && cmake --build build-tsan -j $(JOBS) --target kx_concurrency_tests)
	@$(call timed,TSan tests,$(TSAN_TIMES), \
	  cd build-tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L concurrency --no-tests=ignore)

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
shots: deps
	cmake -S . -B build-shots $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build-shots -j $(JOBS) --target kx_admin_shots
	xvfb-run -a -s "-screen 0 1280x800x24" ./build-shots/tests/shots/kx_admin_shots build-shots

clean:
	rm -rf build-asan build-tsan build-release build-shots
