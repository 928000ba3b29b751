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
# The set of standard headers is found without a preprocessor pass (which
# took about a quarter of each check): the engine's headers are followed
# through their own #include lines (they include nothing conditionally),
# and each standard header they name stands for every standard header it
# includes, which one preprocessor pass a name finds once per build folder.
# When a quoted include does not lead to a file, or a header includes
# something conditionally, the set comes from a preprocessor pass of the
# checked header as before. The compile writes the dependency file. A
# compile that fails with a precompiled header is run again as it was
# given, without one, so that its own result counts. Like
# veldspire_check_only.sh, it leaves an empty object file behind.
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

folder=header_check_pch
case $object in *.dir/*) folder=${object%%.dir/*}.dir/header_check_pch ;; esac
flags_key=$(printf '%s\n' "${base[@]}" | md5sum | cut -c1-12)

# standard_names: the standard headers that the preprocessor's include
# tree on standard input (-H) lists.
standard_names() {
  sed -n 's|^\.\{1,\} .*/include/c++/[0-9][0-9]*/\([a-z_]*\)$|\1|p'
}

# The headers named in angle brackets by the checked file and the engine
# headers it reaches, one a line; fails when a quoted include leads to no
# file or an include is conditional.
include_dirs=()
for flag in "${base[@]}"; do
  case $flag in -I?*) include_dirs+=("${flag#-I}") ;; esac
done
angle_includes() {
  awk -v dirs="$(printf '%s\n' "${include_dirs[@]}")" '
    BEGIN { n = split(dirs, dir, "\n"); failed = 0 }
    function exists(path,  line, status) {
      status = (getline line < path)
      if (status >= 0) close(path)
      return status >= 0
    }
    function resolve(from, name,  here, d) {
      here = from
      sub(/[^\/]*$/, "", here)
      if (exists(here name)) return here name
      for (d = 1; d <= n; d++) if (dir[d] != "" && exists(dir[d] "/" name)) return dir[d] "/" name
      return ""
    }
    BEGIN {
      queue[1] = ARGV[1]; seen[ARGV[1]] = 1; tail = 1
      for (head = 1; head <= tail; head++) {
        file = queue[head]; depth = 0
        while ((getline line < file) > 0) {
          if (line ~ /^[ \t]*#[ \t]*if/) depth++
          else if (line ~ /^[ \t]*#[ \t]*endif/) depth--
          if (line !~ /^[ \t]*#[ \t]*include/) continue
          if (depth > 0) { failed = 1; continue }
          if (match(line, /<[^>]+>/)) { angle[substr(line, RSTART + 1, RLENGTH - 2)] = 1; continue }
          if (!match(line, /"[^"]+"/)) { failed = 1; continue }
          path = resolve(file, substr(line, RSTART + 1, RLENGTH - 2))
          if (path == "") { failed = 1; continue }
          if (!(path in seen)) { seen[path] = 1; queue[++tail] = path }
        }
        close(file)
      }
      if (failed) exit 1
      for (name in angle) print name
      exit 0
    }' "$source"
}

# included_by <name>: the standard headers that #include <name> brings in,
# itself among them, found once per build folder and set of flags.
included_by() {
  local list=$folder/included-$flags_key/${1//\//%}
  if [ ! -f "$list" ]; then
    mkdir -p "${list%/*}"
    printf '#include <%s>\n' "$1" |
      "${base[@]}" -x c++ -E -H - -o /dev/null 2>&1 >/dev/null | standard_names >"$list.$$" || {
      rm -f "$list.$$"
      return 1
    }
    mv "$list.$$" "$list"
  fi
  cat "$list"
}

# The standard headers the checked header includes itself, directly or
# through the headers it includes.
declare -A standard=()
if names=$(angle_includes) && included=$(for name in $names; do included_by "$name" || exit 1; done); then
  compile_deps=("${deps[@]}")
else
  # By the preprocessor, which writes the dependency file as well.
  if ! included=$("${base[@]}" "${deps[@]}" -E -H -c "$source" -o /dev/null 2>&1 >/dev/null); then
    plain
  fi
  included=$(printf '%s\n' "$included" | standard_names)
  compile_deps=()
fi
while IFS= read -r name; do
  [ -n "$name" ] && standard[$name]=1
done <<<"$included"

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

"${base[@]}" "${compile_deps[@]}" -include-pch "$pch" -fsyntax-only -c "$source" 2>/dev/null && finish 0
plain
