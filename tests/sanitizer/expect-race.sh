#!/bin/sh
# expect-race.sh PROGRAM KIND SUPPRESSIONS PATTERN...
# Runs PROGRAM KIND under the thread sanitizer with the suite's suppressions
# and passes only when it reports a data race whose report matches every
# PATTERN, an extended regular expression (a frame of ours, the library that
# called it). The expected report is
# shown only when the check fails, so a passing run holds no sanitizer report.
program=$1 kind=$2 suppressions=$3
shift 3
output=$(TSAN_OPTIONS="suppressions=$suppressions:halt_on_error=1:exitcode=66" "$program" "$kind" 2>&1)
status=$?
fail() {
  echo "expect-race.sh: $kind: $1 (exit status $status); the program's output:"
  printf '%s\n' "$output" | sed 's/^/  | /'
  exit 1
}
[ "$status" -eq 66 ] || fail "the race was not reported"
printf '%s\n' "$output" | grep -q '^WARNING: ThreadSanitizer: data race' || fail "no data race reported"
for pattern in "$@"; do
  printf '%s\n' "$output" | grep -qE -- "$pattern" || fail "the report matches no $pattern"
done
