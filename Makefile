# Thin wrapper over CMake. `make` builds build/kivra and build/kivra-send; `make test` builds and
# runs every test; `make demo` runs the sample station in a scratch copy.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZE ?=

ifeq ($(SANITIZE),1)
BUILD := build-sanitize
CMAKE_FLAGS += -DKIVRA_SANITIZE=ON
endif

FUZZ_SECONDS ?= 60

.PHONY: all configure test demo install uninstall deb fuzz bench bench-smoke clean format

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

demo: all
	sh examples/demo.sh $(BUILD)/kivra

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/kivra $(DESTDIR)$(PREFIX)/share/man/man1/kivra.1
	rm -f $(DESTDIR)$(PREFIX)/bin/kivra-send $(DESTDIR)$(PREFIX)/share/man/man1/kivra-send.1

deb: all
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/kivra_*.deb

bench: all
	sh bench/run.sh $(BUILD) docs/PERFORMANCE.md

bench-smoke: all
	sh bench/run.sh $(BUILD) $(BUILD)/PERFORMANCE-smoke.md --smoke

fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKIVRA_FUZZ=ON \
	  -DKIVRA_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-fuzz

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
