# The two commands of a new machine: `make run` and `make test`. Everything else is a step of those.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

.PHONY: run test deps build install native-test typecheck unit-test browser-test app-test script-test bench clean

run: build
	./$(BUILD)/trellune

test: build
	$(MAKE) native-test typecheck unit-test browser-test app-test script-test

deps:
	scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# The installed tree: PREFIX/bin/trellune beside its data in PREFIX/share.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

native-test:
	scripts/with-desktop.sh ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

typecheck:
	npx tsc -p tsconfig.json --noEmit

unit-test:
	npx vitest run

browser-test:
	node --test --test-concurrency=1 tests/browser/

app-test:
	scripts/with-desktop.sh node --test --test-concurrency=1 tests/app/

script-test:
	node --test tests/scripts/

bench: build
	scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
