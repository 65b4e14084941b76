# Front door of the build. `make run` and `make test` are the two set-up
# commands of the README; each installs what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
SAMPLE ?= examples/sample.zip
NATIVE := build/native
SELVIK := $(NATIVE)/apps/selvik
MORVANE := $(NATIVE)/apps/morvane
PREFIX ?= /usr/local

.PHONY: all bootstrap native win32 win64 run test pe32-machine fuzz fuzz-build fuzz-smoke bench size screenshots install deb clean

all: native win32 win64

bootstrap:
	@scripts/bootstrap

# The console builder carries the engines the Windows builds make.
native: bootstrap win32 win64
	@cmake --preset native >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS)

win32: bootstrap
	@cmake --preset win32 >/dev/null
	@cmake --build build/win32 -j$(JOBS)

win64: bootstrap
	@cmake --preset win64 >/dev/null
	@cmake --build build/win64 -j$(JOBS)

run: native
	@mkdir -p build/run
	@cp $(SAMPLE) build/run/
	@echo "== morvane: $(SAMPLE) into a self-extracting program (x86 engine)"
	@$(MORVANE) build/run/$(notdir $(SAMPLE))
	@echo "== selvik: the produced program's listing"
	@$(SELVIK) --archive build/run/$(basename $(notdir $(SAMPLE))).exe -l
	@echo "== selvik: the produced program's test"
	@$(SELVIK) --archive build/run/$(basename $(notdir $(SAMPLE))).exe -t
	@echo "== the Windows programs"
	@echo "   build/win32/apps/morvane.exe    the builder window (x86), carries selvik.exe"
	@echo "   build/win64/apps/morvane64.exe  the builder window (x64), carries selvik64.exe"
	@echo "   build/win32/apps/selvik.exe     the engine (x86);  build/win64/apps/selvik64.exe (x64)"
	@echo "   build/run/$(basename $(notdir $(SAMPLE))).exe  the program made above (x86): run it on Windows, or"
	@echo "   scripts/wine-run on one made with: $(MORVANE) --engine x64 ZIP"

# The native build brings the Windows builds first: the native test suite
# runs the x64 programs under wine64 and the PE32 ones in the i386 machine.
test: native fuzz-smoke pe32-machine
	@cd $(NATIVE) && ctest --output-on-failure -j$(JOBS)

# The emulated i386 PC that runs the PE32 programs: built once per machine
# (a few minutes) into ~/.cache/selvik-morvane/i386-machine, here rather than
# inside the first test that needs it.
pe32-machine: bootstrap
	@scripts/pe32-setup

fuzz-build: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j$(JOBS)

fuzz-smoke: fuzz-build
	@scripts/fuzz build/fuzz 20

fuzz: fuzz-build
	@scripts/fuzz build/fuzz $(FUZZ_SECONDS)

bench: native
	@scripts/bench

# The engines' sizes and what takes the most room in them, from the link
# maps the Windows builds write (scripts/engine-size; bench prints it too).
# Fails when an engine passes its ceiling or links what its rules keep out
# (runtime/README.md).
size: win32 win64
	@scripts/engine-size

# The engine's and the builder's windows under Xvfb and wine64:
# build/screenshots/*.png.
screenshots: win64
	@scripts/screenshots

# The programs, the Windows programs, manual pages and completions under
# $(DESTDIR)$(PREFIX) (bin/, share/selvik-morvane/, share/man/man1/,
# share/bash-completion/completions/).
install: native
	@DESTDIR="$(DESTDIR)" cmake --install $(NATIVE) --prefix "$(PREFIX)" --strip

# The same files as a Debian package under /usr: build/native/packages/*.deb.
# Its files carry the time of the last commit (SOURCE_DATE_EPOCH, unless
# given), so that the same commit gives the same package.
deb: native
	@cd $(NATIVE) && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || echo 0)} \
		cpack --config CPackConfig.cmake

clean:
	rm -rf build
