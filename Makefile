# make run: install, build (release), local PostgreSQL with demo articles, serve on 127.0.0.1:8080.
# make test: install, build (dev, with sanitizers), all tests against the local PostgreSQL.
SHELL := /bin/bash
export PGPASSWORD := $(shell scripts/password.sh)
JOBS ?= $(shell nproc)

.PHONY: run test deps db build-release build-dev bench fuzz clean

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

test: build-dev db
	ctest --preset dev -j $(JOBS)

clean:
	rm -rf build
