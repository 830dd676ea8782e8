# make run       install what is missing, build, run an example program
# make test      install what is missing, build, run every test
# make standins  list the stand-ins: code in place of parts not built yet
BUILD   ?= build
WERROR  ?= OFF
EXAMPLE ?= examples/first_steps.qor
PACKAGES = cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
           libcli11-dev nlohmann-json3-dev

.PHONY: run test build configure deps clean standins

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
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
	cmake --build $(BUILD)

run: configure
	cmake --build $(BUILD) --target qor
	@mkdir -p $(BUILD)/example-work
	@echo "== qor run $(EXAMPLE)"
	@$(BUILD)/bin/qor run $(EXAMPLE) --work $(BUILD)/example-work; status=$$?; \
	echo "== exit status $$status"; \
	for f in $(BUILD)/example-work/*.csv; do [ -e "$$f" ] || continue; echo "== $$f"; cat "$$f"; done

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

standins:
	@tools/standins.sh

clean:
	rm -rf $(BUILD)
