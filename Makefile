# make run       install what is missing, build, run an example program
# make test      install what is missing, build, run every test
# make standins  list the stand-ins: code in place of parts not built yet
# make sanitize  every test again, built with AddressSanitizer and
#                UndefinedBehaviorSanitizer (any report fails the test)
# make fuzz      build the fuzz targets with clang and run each for
#                FUZZ_SECONDS seconds (FUZZ_TARGETS: program csv sidecar)
# make windows   cross-build qor.exe, qorkalma.dll and qorveldr.dll with
#                mingw-w64 (build-windows/bin/), check the DLLs' exports and
#                run the end-to-end programs with qor.exe under Wine
BUILD   ?= build
WERROR  ?= OFF
EXAMPLE ?= examples/retail_sales.qor
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD     ?= build-fuzz
FUZZ_SECONDS   ?= 60
FUZZ_TARGETS   ?= program csv sidecar
WINDOWS_BUILD  ?= build-windows
# Build and test jobs: the cores this process may run on (nproc follows
# taskset), unless CMAKE_BUILD_PARALLEL_LEVEL or JOBS says otherwise.
JOBS ?= $(or $(CMAKE_BUILD_PARALLEL_LEVEL),$(shell nproc))
PACKAGES = cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
           libcli11-dev nlohmann-json3-dev
FUZZ_PACKAGES = clang libclang-rt-dev
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix mingw-w64 wine64
# No recovery: the first report ends the process and fails its test.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: run test build configure deps fuzz-deps windows-deps install-packages sanitize fuzz fuzz-build windows clean standins

deps:
	@$(MAKE) --no-print-directory install-packages WANT="$(PACKAGES)"

fuzz-deps:
	@$(MAKE) --no-print-directory install-packages WANT="$(PACKAGES) $(FUZZ_PACKAGES)"

windows-deps:
	@$(MAKE) --no-print-directory install-packages WANT="$(PACKAGES) $(WINDOWS_PACKAGES)"

install-packages:
	@missing=""; for p in $(WANT); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing Debian packages:$$missing (run as root to install them)"; exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: configure
	cmake --build $(BUILD) -j$(JOBS) --target qor
	@mkdir -p $(BUILD)/example-work
	@echo "== qor run $(EXAMPLE)"
	@$(BUILD)/bin/qor run $(EXAMPLE) --work $(BUILD)/example-work; status=$$?; \
	echo "== exit status $$status"; \
	for f in $(BUILD)/example-work/*.csv; do [ -e "$$f" ] || continue; echo "== $$f"; cat "$$f"; done

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

standins:
	@tools/standins.sh

# Line tables are all the reports' stack traces need (-g1); -O1 is the
# level the sanitizers are made for, and compiles in half the time of -O2.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQOR_BENCH=OFF -DQOR_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# Clang's warnings are errors here whatever WERROR says: this build is
# where clang sees the code.
fuzz-build: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON \
	      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQOR_TESTS=OFF -DQOR_BENCH=OFF -DQOR_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	$(SANITIZER_ENV) tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The grammar generator runs on this machine: the native build makes it.
windows: windows-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=$(WERROR)
	cmake --build $(BUILD) -j$(JOBS) --target qorgrammargen qor qorkalma qorveldr
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=$(WERROR) -DQOR_HOST_GRAMMARGEN=$(abspath $(BUILD))/bin/qorgrammargen
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
