# make run: install, build (release), local PostgreSQL with demo articles, serve on 127.0.0.1:8080.
# make test: install, build (dev, with sanitizers, and release), all tests on the local PostgreSQL.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The database password, asked for only by the targets that reach the database, so that others
# (clean, build, fuzz) never make one; scripts/password.sh prints PGPASSWORD when it is set.
run db unit-tests tsan: export PGPASSWORD = $(shell scripts/password.sh)

.PHONY: run test deps db build-release build-dev unit-tests lint fuzz tsan bench clean

# Fuzz targets and how long each runs in `make test`.
FUZZERS := lib/html/html_fuzz lib/http/http_fuzz lib/sanitize/sanitize_fuzz
FUZZ_SECONDS ?= 30

deps:
	@scripts/install-deps.sh

db: deps
	@scripts/local-db.sh

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-dev: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

run: build-release db
	./build/release/web

# The release build too: the faults on the database link are tried on both.
unit-tests: build-dev build-release db
	ctest --preset dev -j $(JOBS)

# clang-tidy 16 over every target's sources, as .clang-tidy says (one naming rule, the bugprone
# checks); any finding fails the run. The lint preset only configures clang 16 and writes the
# compile commands: nothing is built. First, no target includes another's internal headers, and
# no code but pg's handler holder names Boost's any_completion_handler.
lint: deps
	@scripts/check-includes.sh
	@scripts/check-handlers.sh
	cmake --preset lint >/dev/null
	@run-clang-tidy-16 -p build/lint -quiet -j $(JOBS) '(bench|cmd|internal|lib)/' \
	  >build/lint/clang-tidy.log 2>&1 \
	  || { grep -E -A4 '(warning|error):' build/lint/clang-tidy.log | head -n 80; exit 1; }

# Each fuzzer runs for FUZZ_SECONDS from its corpus (and the seeds and dictionary beside its
# source, when there are any); a crash, a leak or a hang fails the run. Edge coverage guides
# them; -use_value_profile=1 reached fewer edges in a minute (its extra features swell the
# corpus), so it is left to longer runs by hand.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target $(notdir $(FUZZERS))
	@for f in $(FUZZERS); do \
	  name=$$(basename $$f); src=$$(dirname $$f); \
	  corpus=build/fuzz/corpus/$$name; mkdir -p $$corpus; \
	  seeds=; [ -d $$src/fuzz_corpus ] && seeds=$$src/fuzz_corpus; \
	  dict=; [ -f $$src/$$name.dict ] && dict=-dict=$$src/$$name.dict; \
	  echo "fuzzing $$f for $(FUZZ_SECONDS) s"; \
	  build/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 $$dict \
	    -artifact_prefix=build/fuzz/ $$corpus $$seeds 2>build/fuzz/$$name.log \
	    || { tail -n 40 build/fuzz/$$name.log; exit 1; }; \
	done

# The template engine renders one set from many threads at once, and the database pool serves
# many threads: both checked by ThreadSanitizer.
tsan: db
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target html_test pg_test
	build/tsan/lib/html/html_test --gtest_brief=1
	build/tsan/lib/pg/pg_test --gtest_brief=1

test: lint unit-tests fuzz tsan

# The site under load against the ceiling of its own queries, in a network namespace of its own
# with a private PostgreSQL (root only); settings in bench/site/run.sh.
bench: build-release
	bench/site/run.sh

clean:
	rm -rf build
