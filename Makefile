# The two set-up commands of the README: `make demo` and `make test`.
# Each installs what it needs on a fresh Debian machine first (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
PRESETS_NATIVE := native asan
PRESETS_WINDOWS := win32 win64

.PHONY: all deps demo test bench fuzz lint clean $(addprefix build-,$(PRESETS_NATIVE) $(PRESETS_WINDOWS)) \
        $(addprefix test-,$(PRESETS_NATIVE) $(PRESETS_WINDOWS))

all: build-native

deps:
	@scripts/install-deps.sh

BUILDS := $(addprefix build-,$(PRESETS_NATIVE) $(PRESETS_WINDOWS))
$(BUILDS): build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

test-native test-asan: test-%: build-%
	ctest --preset $* -j $(JOBS)

test-win32 test-win64: test-%: build-%
	scripts/wine-session.sh $(CURDIR)/build/$*/wineprefix ctest --preset $* -j $(JOBS)

test: $(addprefix test-,$(PRESETS_NATIVE) $(PRESETS_WINDOWS))
	@echo "all presets passed"

demo: build-native
	scripts/demo.sh build/native

# The Windows builds' benchmark program runs under Wine; `make bench BENCH_WINDOWS=` leaves them out.
BENCH_WINDOWS ?= $(PRESETS_WINDOWS)
bench: deps
	cmake --preset native -DQUELVAR_BENCH=ON >/dev/null
	cmake --build --preset native -j $(JOBS)
	for p in $(BENCH_WINDOWS); do \
	  cmake --preset $$p -DQUELVAR_BENCH=ON >/dev/null && \
	  cmake --build --preset $$p -j $(JOBS) --target quelvar_bench_win || exit 1; \
	done
	scripts/bench.sh build/native $(addprefix build/,$(BENCH_WINDOWS))

fuzz: deps
	scripts/fuzz.sh

clean:
	rm -rf build

# Static analysis of the module, the disk-client and the command (not part of `make test`).
# clang-tidy reads the native build's compile commands, less the GCC-only options clang refuses.
lint: build-native
	mkdir -p build/lint
	sed 's/ -mstringop-strategy=libcall//g' build/native/compile_commands.json >build/lint/compile_commands.json
	cppcheck --enable=warning,performance,portability --std=c++17 --error-exitcode=1 -q \
	  --suppress=unreadVariable -I include -I src -I diskclient -I common src common $(wildcard diskclient cli)
	clang-tidy -p build/lint --quiet $(shell find src/interface src/backend src/local src/nvr src/platform/posix src/platform/fault.cpp -name '*.cpp') $(filter-out %_win32.cpp,$(wildcard common/*.cpp diskclient/*/*.cpp cli/*.cpp))
