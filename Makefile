# Two commands matter: `make run` and `make test` (see README.md).
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all bootstrap ui native build run install uninstall test test-native test-ui test-e2e test-fuzz bench format clean

all: build

bootstrap:
	@bash scripts/bootstrap

ui:
	cd ui && npm run build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

native: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build: bootstrap
	$(MAKE) ui
	$(MAKE) native

run: build
	./$(BUILD)/quorvel

# Installs under $(PREFIX) (staged under $(DESTDIR) when set); the list of
# installed files is kept in $(BUILD)/install_manifest.txt for uninstall,
# which takes the same DESTDIR.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DMANIFEST=$(BUILD)/install_manifest.txt -DDESTDIR="$(DESTDIR)" -P scripts/uninstall.cmake

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-ui:
	cd ui && npx vitest run

test-fuzz:
	sh fuzz/replay.sh

test-e2e:
	QUORVEL_BIN=$(CURDIR)/$(BUILD)/quorvel xvfb-run -a -s "-screen 0 1600x1000x24" \
	  dbus-run-session -- node --test --test-concurrency=1 e2e/

test: build
	$(MAKE) test-native
	$(MAKE) test-fuzz
	$(MAKE) test-ui
	$(MAKE) test-e2e

bench: build
	cmake --build $(BUILD) --target benchmarks
	bash bench/run

format:
	find src tests bench tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) dist
