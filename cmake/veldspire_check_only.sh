#!/bin/sh
# Compiler launcher of the compile-only checks (see veldspire_check_only in
# VeldspireOptions.cmake): runs the compile command, which only checks the
# source (-fsyntax-only) and writes its dependency file, then leaves an empty
# object file where the build expects one, so that the check runs again only
# when the source or a header it includes changes.
object=
previous=
for argument in "$@"; do
  if [ "$previous" = -o ]; then object=$argument; fi
  previous=$argument
done
"$@" || exit
if [ -n "$object" ]; then : >"$object"; fi
