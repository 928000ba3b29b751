#!/usr/bin/env bash
# Formats every C++ file of the project with clang-format and the layout in
# .clang-format. With --check, lists the files that differ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
CF=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.h' '*.cpp' | grep -v -E '^fuzz/corpus/|^fuzz/regressions/')
if [ "${1:-}" = "--check" ]; then
  # clang-format takes longer to start than to check a file, so each process
  # checks a batch of files; the files that differ are named from its
  # messages.
  if messages=$(printf '%s\0' "${files[@]}" | xargs -0 -n 200 $CF --dry-run -Werror 2>&1 >/dev/null); then
    exit 0
  fi
  differing=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$messages" | sort -u)
  if [ -z "$differing" ]; then
    echo "$messages" >&2
    echo "format: clang-format failed" >&2
    exit 1
  fi
  sed 's/.*/format: & differs from .clang-format/' <<<"$differing"
  exit 1
fi
$CF -i "${files[@]}"
