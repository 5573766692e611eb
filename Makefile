# make run      installs what is missing, builds and starts the widget
# make test     installs what the tests need, builds with loopback settings and runs every suite
# make demo     builds what make test builds and starts that widget against a local stand-in of the service
# make package  builds a release and packs it in build/package: the archive for a user install (and for the
#               updater) and a Debian package, which lintian must pass without an error or a warning;
#               tools/release then signs the archive and writes latest.json
# make crash-loop ROUNDS=50  the end-to-end crash loop with more rounds than make test gives it
# make fuzz     runs each fuzz target for FUZZ_SECONDS (60) seconds; FUZZ_TARGETS="json semver" runs only those
# make sanitize builds the native suites with AddressSanitizer and UndefinedBehaviorSanitizer, and the suites of
#               threaded code that needs no display with ThreadSanitizer, each in a tree of its own, and runs them
# make format   formats our C++ with the repository's .clang-format (make test fails on a file that differs)

JOBS := $(shell nproc)
RUN_DIR := build/run
PACKAGE_DIR := build/package
TEST_DIR := build/test
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
SHELL_ALONE_DIR := build/shell-alone
# The test build talks to the fake service on loopback; the e2e tests start it on this port, and the update
# host (a second fake service, over https) on the next one. The tests write the update host's throwaway
# certificate, the only authority the test build trusts for updates, into UPDATE_HOST_DIR, which also holds
# the test build's throwaway signing key. Both ports lie below Linux's range of ports for outgoing connections
# (32768 and up), so that no connection of another program can hold one when a test starts its server.
TEST_PORT := 27811
UPDATE_PORT = $(shell expr $(TEST_PORT) + 1)
UPDATE_HOST_DIR = $(CURDIR)/$(TEST_DIR)/update-host
TEST_SETTINGS = -DKAVRINO_BUILD_TESTS=ON \
	-DKAVRINO_SERVICE_URL=http://127.0.0.1:$(TEST_PORT) \
	-DKAVRINO_UPDATE_MANIFEST_URL=https://127.0.0.1:$(UPDATE_PORT)/latest.json \
	-DKAVRINO_UPDATE_CA_FILE=$(UPDATE_HOST_DIR)/ca.pem \
	-DKAVRINO_UPDATE_PUBKEY=$$(base64 -w0 $(UPDATE_HOST_DIR)/minisign.pub)

# Warnings are errors in our own builds (tests, sanitizers, CI), never in a user's (make run, make package).
STRICT := -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# ThreadSanitizer does not model asio's fences (g++ says so with -Wtsan); asio's handlers are ordered by its
# scheduler's mutex all the same, which ThreadSanitizer does see.
TSAN_FLAGS := -fsanitize=thread -Wno-tsan
# Suites without a display whose code runs on several threads: the HTTP client and exchange, shared reads,
# JSON, reading the bridge's messages, the answers' way back to the main loop, and the keyring's shared prompt.
TSAN_SUITES := http_exchange_test rest_call_test shared_read_test json_test bridge_message_test answer_queue_test \
	keyring_unlock_test

NEEDS_DISPLAY := [ -n "$$DISPLAY" ] || { echo "kavrino-widget needs a graphical session (X11, or XWayland): DISPLAY is not set" >&2; exit 1; }

.PHONY: run test demo crash-loop build test-build package fuzz fuzz-build sanitize format shell-alone test-key

run:
	@$(NEEDS_DISPLAY)
	@$(MAKE) --no-print-directory build
	exec $(RUN_DIR)/native/kavrino-widget

build:
	@tools/install-deps run
	@cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RUN_DIR) -j $(JOBS)

test-key:
	@tools/install-deps test
	@mkdir -p $(UPDATE_HOST_DIR)
	@[ -f $(UPDATE_HOST_DIR)/minisign.key ] || \
		minisign -G -W -p $(UPDATE_HOST_DIR)/minisign.pub -s $(UPDATE_HOST_DIR)/minisign.key >/dev/null

test-build: test-key
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(STRICT) $(TEST_SETTINGS) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

package: build
	@tools/install-deps package
	@cd $(RUN_DIR) && cpack -B $(CURDIR)/$(PACKAGE_DIR) >/dev/null
	@lintian --fail-on error,warning $(PACKAGE_DIR)/*.deb
	@ls $(PACKAGE_DIR)/*.tar.gz $(PACKAGE_DIR)/*.deb

test: test-build fuzz-build
	@tools/format --check
	@$(MAKE) --no-print-directory shell-alone
	@echo "== fuzz corpora (ctest)"
	@ctest --test-dir $(FUZZ_DIR) --output-on-failure --no-tests=error -j $(JOBS)
	@tests/run-all $(TEST_DIR) $(TEST_PORT)

# The shell and its suites configured as a project of their own: a name or target of the widget's build in
# their CMake files fails here.
shell-alone:
	@cmake -S tests/shell -B $(SHELL_ALONE_DIR) -G Ninja --warn-uninitialized -Werror=dev >/dev/null

sanitize: test-key
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(STRICT) $(TEST_SETTINGS) \
		-DCMAKE_CXX_FLAGS="$(ASAN_FLAGS)" >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(STRICT) $(TEST_SETTINGS) \
		-DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_SUITES)
	@tests/run-sanitized $(ASAN_DIR) $(TSAN_DIR) "$(TSAN_SUITES)"

format:
	@tools/format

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
