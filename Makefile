# make run      installs what is missing, builds and starts the widget
# make test     installs what the tests need, builds with loopback settings and runs every suite
# make demo     builds what make test builds and starts that widget against a local stand-in of the service
# make package  builds a release and packs it in build/package: the archive for a user install (and for the
#               updater) and a Debian package; tools/release then signs the archive and writes latest.json
# make crash-loop ROUNDS=50  the end-to-end crash loop with more rounds than make test gives it
# make fuzz     runs each fuzz target for FUZZ_SECONDS (60) seconds; FUZZ_TARGETS="json semver" runs only those

JOBS := $(shell nproc)
RUN_DIR := build/run
PACKAGE_DIR := build/package
TEST_DIR := build/test
# The test build talks to the fake service on loopback; the e2e tests start it on this port, and the update
# host (a second fake service, over https) on the next one. The tests write the update host's throwaway
# certificate, the only authority the test build trusts for updates, into UPDATE_HOST_DIR, which also holds
# the test build's throwaway signing key.
TEST_PORT := 47811
UPDATE_PORT = $(shell expr $(TEST_PORT) + 1)
UPDATE_HOST_DIR = $(CURDIR)/$(TEST_DIR)/update-host
TEST_SETTINGS = -DKAVRINO_BUILD_TESTS=ON \
	-DKAVRINO_SERVICE_URL=http://127.0.0.1:$(TEST_PORT) \
	-DKAVRINO_UPDATE_MANIFEST_URL=https://127.0.0.1:$(UPDATE_PORT)/latest.json \
	-DKAVRINO_UPDATE_CA_FILE=$(UPDATE_HOST_DIR)/ca.pem \
	-DKAVRINO_UPDATE_PUBKEY=$$(base64 -w0 $(UPDATE_HOST_DIR)/minisign.pub)

NEEDS_DISPLAY := [ -n "$$DISPLAY" ] || { echo "kavrino-widget needs a graphical session (X11, or XWayland): DISPLAY is not set" >&2; exit 1; }

.PHONY: run test demo crash-loop build test-build package fuzz fuzz-build

run:
	@$(NEEDS_DISPLAY)
	@$(MAKE) --no-print-directory build
	exec $(RUN_DIR)/native/kavrino-widget

build:
	@tools/install-deps run
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS)

test-build:
	@tools/install-deps test
	@mkdir -p $(UPDATE_HOST_DIR)
	@[ -f $(UPDATE_HOST_DIR)/minisign.key ] || \
		minisign -G -W -p $(UPDATE_HOST_DIR)/minisign.pub -s $(UPDATE_HOST_DIR)/minisign.key >/dev/null
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TEST_SETTINGS) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

package: build
	@tools/install-deps package
	@cd $(RUN_DIR) && cpack -B $(CURDIR)/$(PACKAGE_DIR) >/dev/null
	@ls $(PACKAGE_DIR)/*.tar.gz $(PACKAGE_DIR)/*.deb

test: test-build fuzz-build
	@echo "== fuzz corpora (ctest)"
	@ctest --test-dir $(FUZZ_DIR) --output-on-failure -j $(JOBS)
	@tests/run-all $(TEST_DIR) $(TEST_PORT)

demo:
	@$(NEEDS_DISPLAY)
	@$(MAKE) --no-print-directory test-build
	exec node tools/demo.mjs $(TEST_DIR) $(TEST_PORT)

ROUNDS := 50
crash-loop: test-build
	@KAVRINO_CRASH_LOOP_ROUNDS=$(ROUNDS) tests/run-all $(TEST_DIR) $(TEST_PORT) tests/e2e/crash_loop.test.mjs

# The fuzz targets (tests/fuzz) build with clang and its own C++ library in a tree of their own.
FUZZ_DIR := build/fuzz
FUZZ_SECONDS := 60
FUZZ_TARGETS :=

fuzz-build:
	@tools/install-deps fuzz
	@cmake -S tests/fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	@tests/fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
