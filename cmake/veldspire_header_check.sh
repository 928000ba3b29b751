#!/usr/bin/env bash
# Compiler launcher of the header check (veldspire_header_check in
# engine/CMakeLists.txt), which compiles every engine header alone, syntax
# only. Nearly all of such a compile is the parse of the standard library
# headers that the engine header includes; this launcher reads them from a
# precompiled header instead, one of a few made once per build folder with
# the same compile command. It takes the largest of them that holds only
# standard headers that the checked header includes itself (directly or
# through the headers it includes), so the checked header sees what it
# would see alone: a standard include it lacks still fails the check.
#
# The set of standard headers comes from a preprocessor pass, which also
# writes the dependency file. A compile that fails with a precompiled header
# is run again as it was given, without one, so that its own result counts.
# Like veldspire_check_only.sh, it leaves an empty object file behind.
set -u

# The precompiled headers, largest first: standard headers that many engine
# headers include. A header that includes none of these sets whole is
# compiled as it was given.
PCH_SETS=(
  "algorithm array atomic chrono cstdint functional limits map memory mutex optional set string unordered_map utility vector"
  "algorithm array cstdint functional limits map memory optional string unordered_map utility vector"
  "array cstdint functional limits map memory string unordered_map vector"
  "array cstdint limits map memory string vector"
  "cstdint memory string vector"
  "cstdint memory string"
  "cstdint string"
  "cstdint vector"
)

object=
source=
deps=()
base=()
while [ $# -gt 0 ]; do
  case $1 in
    -o) object=$2; shift 2 ;;
    -c) source=$2; shift 2 ;;
    -MD | -MMD) deps+=("$1"); shift ;;
    -MT | -MF | -MQ) deps+=("$1" "$2"); shift 2 ;;
    -fsyntax-only) shift ;;
    *) base+=("$1"); shift ;;
  esac
done
finish() {
  if [ "$1" -eq 0 ] && [ -n "$object" ]; then : >"$object"; fi
  exit "$1"
}
# The command as given.
plain() {
  "${base[@]}" "${deps[@]}" -fsyntax-only -c "$source"
  finish $?
}
[ -n "$source" ] || plain

# The standard headers the checked header includes, and its dependencies.
if ! included=$("${base[@]}" "${deps[@]}" -E -H -c "$source" -o /dev/null 2>&1 >/dev/null); then
  plain
fi
declare -A standard=()
while IFS= read -r name; do
  standard[$name]=1
done < <(printf '%s\n' "$included" | sed -n 's|^\.\{1,\} .*/include/c++/[0-9][0-9]*/\([a-z_]*\)$|\1|p')

chosen=
for index in "${!PCH_SETS[@]}"; do
  fits=1
  for name in ${PCH_SETS[$index]}; do
    [ -n "${standard[$name]:-}" ] || { fits=0; break; }
  done
  if [ "$fits" -eq 1 ]; then
    chosen=$index
    break
  fi
done
[ -n "$chosen" ] || plain

# The precompiled header of the chosen set, made once for these flags by
# whichever compile needs it first.
folder=header_check_pch
case $object in *.dir/*) folder=${object%%.dir/*}.dir/header_check_pch ;; esac
key=$(printf '%s\n' "${base[@]}" "${PCH_SETS[$chosen]}" | md5sum | cut -c1-12)
pch=$folder/standard_$chosen-$key.pch
if [ ! -f "$pch" ]; then
  mkdir -p "$folder"
  (
    flock 9
    if [ ! -f "$pch" ]; then
      header=$folder/standard_$chosen-$key.h
      printf '#include <%s>\n' ${PCH_SETS[$chosen]} >"$header"
      "${base[@]}" -x c++-header "$header" -o "$pch.part" && mv "$pch.part" "$pch"
    fi
  ) 9>"$folder/lock"
fi
[ -f "$pch" ] || plain

"${base[@]}" -include-pch "$pch" -fsyntax-only -c "$source" 2>/dev/null && finish 0
plain
