#!/usr/bin/env bash
# Runs one of the application's test commands. Under the address
# sanitizer the leak checker stops every thread at the process's end; on a
# loaded machine its own tracer thread has been seen to crash there
# ("Tracer caught signal 11" from LeakSanitizer) after every test had
# passed, which leaves the leak check unmade. Then, and only then, the
# command runs once more, so that its tests and the leak check are made
# again; any other failure stands as it is.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && grep -q 'Tracer caught signal' "$log" &&
  grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
  echo "run_app_test.sh: the leak checker's tracer crashed after every test passed; running the command again"
  "$@"
  status=$?
fi
exit "$status"
