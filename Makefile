# make run   installs what is missing, builds and starts the widget
# make test  installs what the tests need, builds with loopback settings and runs every suite
# make demo  builds what make test builds and starts that widget against a local stand-in of the service

JOBS := $(shell nproc)
RUN_DIR := build/run
TEST_DIR := build/test
# The test build talks to the fake service on loopback; the e2e tests start it on this port.
TEST_PORT := 47811
TEST_SETTINGS := -DKAVRINO_BUILD_TESTS=ON \
	-DKAVRINO_SERVICE_URL=http://127.0.0.1:$(TEST_PORT) \
	-DKAVRINO_UPDATE_MANIFEST_URL=http://127.0.0.1:$(TEST_PORT)/latest.json

NEEDS_DISPLAY := [ -n "$$DISPLAY" ] || { echo "kavrino-widget needs a graphical session (X11, or XWayland): DISPLAY is not set" >&2; exit 1; }

.PHONY: run test demo build test-build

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
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TEST_SETTINGS) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	@tests/run-all $(TEST_DIR) $(TEST_PORT)

demo:
	@$(NEEDS_DISPLAY)
	@$(MAKE) --no-print-directory test-build
	exec node tools/demo.mjs $(TEST_DIR) $(TEST_PORT)
