# Front door of the build. `make run` and `make test` are the two set-up
# commands of the README; each installs what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
SAMPLE ?= examples/sample.zip
NATIVE := build/native
SELVIK := $(NATIVE)/apps/selvik

.PHONY: all bootstrap native win32 win64 run test fuzz fuzz-build fuzz-smoke bench screenshots clean

all: native win32 win64

bootstrap:
	@scripts/bootstrap

native: bootstrap
	@cmake --preset native >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS)

win32: bootstrap
	@cmake --preset win32 >/dev/null
	@cmake --build build/win32 -j$(JOBS)

win64: bootstrap
	@cmake --preset win64 >/dev/null
	@cmake --build build/win64 -j$(JOBS)

run: native
	@echo "== $(SAMPLE): the engine's listing"
	@$(SELVIK) --archive $(SAMPLE) -l
	@echo "== $(SAMPLE): the engine's test"
	@$(SELVIK) --archive $(SAMPLE) -t

# The Windows builds come first: the native test suite runs the x64 test
# runner under wine64 and checks the PE32 build.
test: win32 win64 native fuzz-smoke
	@cd $(NATIVE) && ctest --output-on-failure -j$(JOBS)

fuzz-build: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j$(JOBS)

fuzz-smoke: fuzz-build
	@scripts/fuzz build/fuzz 20

fuzz: fuzz-build
	@scripts/fuzz build/fuzz $(FUZZ_SECONDS)

bench: native
	@scripts/bench

# The engine's window under Xvfb and wine64: build/screenshots/*.png.
screenshots: win64
	@scripts/screenshots

clean:
	rm -rf build
