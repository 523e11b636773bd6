# make run    release build, then a run on a bundled example
# make test   every test: a checked debug build and a sanitizer build
# make bench  benchmarks against peer programs (run by hand; slow)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
RELEASE := build/release
DEBUG := build/debug
ASAN := build/asan

.PHONY: all release run test test-debug test-asan bench clean

all: release

release:
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DDENDRIX_TESTS=OFF >/dev/null
	$(CMAKE) --build $(RELEASE) -j $(JOBS)

run: release
	@mkdir -p build/example
	@cp examples/primates_9.phy build/example/
	./$(RELEASE)/dendrix -i build/example/primates_9.phy
	@echo
	@echo "Tree:        build/example/primates_9.phy_dendrix_tree.txt"
	@echo "Information: build/example/primates_9.phy_dendrix_stat.txt"
	@cat build/example/primates_9.phy_dendrix_tree.txt

test: test-debug test-asan

test-debug:
	$(CMAKE) -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DDENDRIX_GLIBCXX_DEBUG=ON -DDENDRIX_WERROR=ON >/dev/null
	$(CMAKE) --build $(DEBUG) -j $(JOBS)
	cd $(DEBUG) && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDRIX_SANITIZE=ON -DDENDRIX_WERROR=ON >/dev/null
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

bench: release
	bash bench/run_all.sh

clean:
	rm -rf build
