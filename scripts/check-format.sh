#!/usr/bin/env bash
# Fails, naming every file, when a C++ file of the repository does not match
# .clang-format. `clang-format -i FILE` lays a file out as it should be.
set -euo pipefail
cd "$(dirname "$0")/.."

# One clang-format run over all files; it reports each fault as
# FILE:LINE:COLUMN: error: ..., and goes on to the next file.
report=$(git ls-files -z '*.cpp' '*.h' '*.inc' | xargs -0 clang-format --dry-run -Werror 2>&1) && exit 0
bad=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [ -z "$bad" ]; then
  echo "check-format: clang-format failed: $report" >&2
  exit 1
fi
echo "check-format: these files do not match .clang-format (run clang-format -i on them):" >&2
sed 's/^/  /' <<<"$bad" >&2
exit 1
