# Thin wrapper over CMake. `make` builds build/kivra, build/kivra-send and build/kivra-setup;
# `make test` builds and runs every test; `make demo` runs the sample station in a scratch
# copy; `make deb` builds the Debian package in build-deb.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZE ?=
# OFF builds and installs the programs without the tests. With ON they are
# left out, with one line saying so, where GoogleTest is not installed;
# `make test` needs them and stops there instead.
KIVRA_TESTS ?= ON
KIVRA_TESTS_REQUIRED ?= OFF
test: KIVRA_TESTS_REQUIRED = ON
# make links the programs statically; KIVRA_STATIC=OFF links them against
# the system's libraries, as a plain cmake build does.
KIVRA_STATIC ?= ON
# make test (and .ci/run) stop at a compiler warning; a plain make keeps
# what the build directory was configured with (off in a new one), so that
# make and make test in turn do not rebuild everything.
KIVRA_WERROR ?=
test: KIVRA_WERROR = ON

ifeq ($(SANITIZE),1)
BUILD := build-sanitize
CMAKE_FLAGS += -DKIVRA_SANITIZE=ON
endif

# The demo needs the programs alone: a build of its own without the tests, so
# that it runs where GoogleTest is not installed.
DEMO_BUILD ?= build-demo

FUZZ_SECONDS ?= 60

# What make install puts under $(DESTDIR)$(PREFIX), for make uninstall: the
# same list as cmake/packaging.cmake installs. Entries whose program is not
# built are simply not there.
PROGRAMS = kivra kivra-send kivra-setup
INSTALLED = $(PROGRAMS:%=bin/%) $(PROGRAMS:%=share/man/man1/%.1.gz) \
  bin/kivra-after-mail share/man/man1/kivra-after-mail.1.gz \
  lib/systemd/system/kivra.service lib/systemd/system/kivra.timer \
  share/lintian/overrides/kivra
# The logrotate file: in /etc for the prefix /usr, else in PREFIX/etc.
SYSCONFDIR = $(if $(filter /usr,$(PREFIX)),,$(PREFIX))/etc

.PHONY: all configure test demo install uninstall deb fuzz bench bench-smoke clean format

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Quiet but for its errors (CMake's, on standard error, each naming the
# package to install) and the line that says the tests are left out.
configure:
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	  -DKIVRA_TESTS=$(KIVRA_TESTS) -DKIVRA_TESTS_REQUIRED=$(KIVRA_TESTS_REQUIRED) \
	  -DKIVRA_STATIC=$(KIVRA_STATIC) $(if $(KIVRA_WERROR),-DKIVRA_WERROR=$(KIVRA_WERROR)) \
	  $(CMAKE_FLAGS) >$(BUILD)/configure.log || \
	  { echo "cmake stopped; its report is $(BUILD)/configure.log"; exit 1; }
	@grep 'tests are left out' $(BUILD)/configure.log || true

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# Says what it builds and then what the demo does; the build's own output is
# shown only when it fails.
demo:
	@echo "== building kivra and kivra-send in $(DEMO_BUILD)/"
	@mkdir -p $(DEMO_BUILD)
	@{ cmake -S . -B $(DEMO_BUILD) -DKIVRA_TESTS=OFF && \
	  cmake --build $(DEMO_BUILD) -j $(JOBS) --target kivra kivra-send; } \
	  >$(DEMO_BUILD)/build.log 2>&1 || { cat $(DEMO_BUILD)/build.log; exit 1; }
	@sh examples/demo.sh $(DEMO_BUILD)/kivra

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	rm -f $(INSTALLED:%=$(DESTDIR)$(PREFIX)/%) $(DESTDIR)$(SYSCONFDIR)/logrotate.d/kivra
	rm -rf $(DESTDIR)$(PREFIX)/share/doc/kivra

# The package is built apart: its programs are linked dynamically, as Debian
# asks (a fixed C library then reaches them), with the distribution's
# hardening flags, all of them (bindnow too). The tools it needs are looked
# for first, so that a missing one stops it before anything is built.
DEB_BUILD ?= build-deb
DEB_TOOLS = cpack:cmake dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev \
  file:file strip:binutils gzip:gzip
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb:
	@missing=; for t in $(DEB_TOOLS); do \
	  command -v $${t%%:*} >/dev/null 2>&1 && continue; \
	  case " $$missing " in *" $${t#*:} "*) ;; *) missing="$$missing $${t#*:}" ;; esac; \
	done; \
	[ -z "$$missing" ] || { echo "make deb needs the Debian packages$$missing"; exit 1; }
	cmake -S . -B $(DEB_BUILD) -DKIVRA_STATIC=OFF -DKIVRA_TESTS=OFF \
	  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS) --target kivra kivra-send kivra-setup kivra_docs
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/kivra_*.deb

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
	rm -rf build build-sanitize build-fuzz build-release $(DEMO_BUILD) $(DEB_BUILD)

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')
