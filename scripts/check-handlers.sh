#!/usr/bin/env bash
# Boost 1.81's asio::any_completion_handler overflows the stack when it is move-assigned (its
# assignment wraps the handler in itself again, without end). One holder that cannot be assigned,
# pg's Handler in lib/pg/internal/request.h, is the only place that names it; prints every other.
set -euo pipefail
cd "$(dirname "$0")/.."
if git grep -n 'any_completion_handler' -- '*.cpp' '*.h' ':!lib/pg/internal/request.h' >&2; then
  echo "any_completion_handler is held only by pg::Handler (lib/pg/internal/request.h)" >&2
  exit 1
fi
