# make run    release build, then a run on a bundled example
# make install  release build, then the binary into $(PREFIX)/bin (default /usr/local; DESTDIR honoured)
# make test   every test: a checked debug build, a sanitizer build, a short fuzz run
# make check  the layout of every tracked C++ file (clang-format, check only)
#             and clang-tidy over src/ (the debug build's compile commands)
# make bench  benchmarks against peer programs (run by hand; slow)
# make fuzz   every input reader's fuzz target, FUZZ_SECONDS each, in parallel (clang)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
RELEASE := build/release
DEBUG := build/debug
ASAN := build/asan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all release run install test test-debug test-asan test-fuzz fuzz fuzz-build bench clean \
	check check-format check-tidy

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

install: release
	$(CMAKE) --install $(RELEASE) --prefix "$(PREFIX)"

test: test-debug test-asan test-fuzz

test-debug:
	$(CMAKE) -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DDENDRIX_GLIBCXX_DEBUG=ON -DDENDRIX_CHECKED=ON -DDENDRIX_WERROR=ON >/dev/null
	$(CMAKE) --build $(DEBUG) -j $(JOBS)
	cd $(DEBUG) && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDRIX_SANITIZE=ON -DDENDRIX_WERROR=ON >/dev/null
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

# Every tracked C++ file, unless CHECK_FILES names others (the test of this
# target hands it a misformatted file). The style is the repository's
# whichever folder a file is in.
CHECK_FILES ?= $(shell git ls-files '*.cpp' '*.h')
TIDY_FILES ?= $(shell git ls-files 'src/*.cpp')

check: check-format check-tidy

check-format:
	@echo "clang-format: $(words $(CHECK_FILES)) files"
	@clang-format --dry-run -Werror --style=file:$(CURDIR)/.clang-format $(CHECK_FILES)

# The findings of the checks .clang-tidy names are errors here. The debug
# build passes GCC-only warning options, which clang-tidy does not know.
check-tidy:
	@echo "clang-tidy: $(words $(TIDY_FILES)) files of src/"
	@$(CMAKE) -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DDENDRIX_GLIBCXX_DEBUG=ON -DDENDRIX_CHECKED=ON -DDENDRIX_WERROR=ON >/dev/null
	@printf '%s\n' $(TIDY_FILES) | xargs -P $(JOBS) -n 4 clang-tidy -p $(DEBUG) --quiet \
	  --warnings-as-errors='*' --extra-arg=-Wno-unknown-warning-option >$(DEBUG)/clang-tidy.log 2>&1; \
	  status=$$?; grep -v 'warnings\? generated\.$$' $(DEBUG)/clang-tidy.log; exit $$status

# The fuzz targets need clang with libFuzzer (packages clang, libclang-rt-14-dev).
fuzz-build:
	$(CMAKE) -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDRIX_FUZZ=ON -DDENDRIX_TESTS=OFF >/dev/null
	$(CMAKE) --build $(FUZZ) -j $(JOBS) --target fuzz_targets

# Seeds, inputs found before, then a fixed number of fuzzed runs per target.
test-fuzz: fuzz-build
	bash fuzz/smoke.sh $(FUZZ)

fuzz: fuzz-build
	bash fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

bench: release
	bash bench/run_all.sh

clean:
	rm -rf build
