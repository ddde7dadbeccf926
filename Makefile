# Set-up, build, run and test Orvisk on Debian 12.
BUILD    ?= build
TYPE     ?= RelWithDebInfo
WERROR   ?= OFF
JOBS     ?= $(shell nproc)
# The tests wait more than they compute (interpreters starting, child
# programs, polls), and none shares a display, a port or a file with another:
# ctest runs twice as many as there are cores side by side.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PACKAGES := cmake ninja-build g++ ccache qt6-base-dev qt6-image-formats-plugins libgl-dev zlib1g-dev \
            libpython3.11 python3-numpy python3-venv fonts-noto-cjk clang libclang-rt-14-dev \
            qt6-translations-l10n libqt6svg6
# What `make package` and `make package-test` need besides.
PACKAGE_TOOLS := dpkg-dev lintian desktop-file-utils
# What `make lint` needs besides.
LINT_TOOLS    := clang-format clang-tidy
SUDO     := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: all deps package-deps lint-deps build run test lint sanitize sanitize-build bench clean package package-test

all: build

# $(call install_missing,packages): installs only what is missing; costs one
# dpkg-query when nothing is.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

package-deps: deps
	$(call install_missing,$(PACKAGE_TOOLS))

lint-deps: deps
	$(call install_missing,$(LINT_TOOLS))

# $(call configure,folder,options): each build folder keeps the options it was
# configured with and is configured again when they change, so that
# `make TYPE=Debug` after a release build really builds for debugging.
define configure
	$(call configure_from,.,$(1),$(2))
endef
# $(call configure_from,source,folder,options): the same for another source tree.
define configure_from
	@mkdir -p $(2)
	@echo '$(3)' | cmp -s - $(2)/options || { cmake -S $(1) -B $(2) -G Ninja $(3) && echo '$(3)' > $(2)/options; }
endef

OPTIONS := -DCMAKE_BUILD_TYPE=$(TYPE) -DORVISK_WERROR=$(WERROR)

build: deps
	$(call configure,$(BUILD),$(OPTIONS))
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/Orvisk

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
	$(MAKE) --no-print-directory fuzz-run

# build/orvisk_<version>_<arch>.deb, from what `make build` built.
package: build package-deps
	rm -f $(BUILD)/orvisk_*.deb
	cd $(BUILD) && cpack --config CPackConfig.cmake

# The package's files, dependencies, lintian and its desktop entry checked.
package-test: package
	ORVISK_PYTHON_VERSIONS="$$(cat $(BUILD)/package/python-versions)" package/check $(BUILD)/orvisk_*.deb

# Our own sources, every C++ file git knows, against .clang-format's layout and
# .clang-tidy's checks, through the compile commands of the build and of the
# fuzzers' build; the first finding fails.
lint: build fuzz-configure lint-deps
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')
	.ci/tidy $(JOBS) $(BUILD) $(FUZZ_BUILD)
	@echo "clang-format and clang-tidy: nothing found"

bench: build
	cmake --build $(BUILD) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; "$$b" || exit 1; \
	done

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# folder of its own, which builds what the tests run and nothing else (not
# the program, the benchmarks or the package).
SANITIZE_BUILD ?= build-sanitize

sanitize-build: deps
	$(call configure,$(SANITIZE_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVISK_WERROR=$(WERROR) -DORVISK_SANITIZE=ON)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target test_programs

sanitize: sanitize-build
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

# libFuzzer over the parser and the metafile decoder with AddressSanitizer and
# UndefinedBehaviorSanitizer, built apart with clang. `make test` runs each
# briefly on its seed corpus, the two side by side, each one's output shown
# whole when it ends; new inputs go to the build folder, never into the
# repository. The font library keeps what it matched for the process's life:
# lsan.supp names that, and only that.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 25

.PHONY: fuzz fuzz-configure fuzz-run fuzz-run-parser fuzz-run-metafile

FUZZ_OPTIONS := -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVISK_WERROR=$(WERROR)

fuzz-configure: deps
	$(call configure_from,fuzz,$(FUZZ_BUILD),$(FUZZ_OPTIONS))

fuzz: fuzz-configure
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-run: fuzz
	@$(MAKE) --no-print-directory -j2 --output-sync=target fuzz-run-parser fuzz-run-metafile

fuzz-run-parser:
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz_parser -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 \
	    -dict=fuzz/parser.dict -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus/parser

fuzz-run-metafile:
	mkdir -p $(FUZZ_BUILD)/corpus-metafile
	QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp \
	$(FUZZ_BUILD)/fuzz_metafile -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
	    -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus-metafile fuzz/corpus/metafile
