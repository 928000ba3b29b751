#!/usr/bin/env bash
# Formats every C++ file of the project with clang-format and the layout in
# .clang-format. With --check, lists the files that differ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
CF=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.h' '*.cpp' | grep -v -E '^fuzz/corpus/|^fuzz/regressions/')
if [ "${1:-}" = "--check" ]; then
  status=0
  for f in "${files[@]}"; do
    if ! $CF --dry-run -Werror "$f" >/dev/null 2>&1; then
      echo "format: $f differs from .clang-format"
      status=1
    fi
  done
  exit $status
fi
$CF -i "${files[@]}"
