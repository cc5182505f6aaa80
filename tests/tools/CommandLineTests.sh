#!/usr/bin/env bash
# Every program and script answers --help with what it does and its options,
# --version with the product version, and refuses an unknown option with its
# usage and exit code 2.
#   CommandLineTests.sh HOST BROKER SIMULATOR SCRIPTS VERSION
set -uo pipefail
host=$1 broker=$2 sim=$3 scripts=$4 version=$5
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# program, a word its help must hold, the name its version line starts with
check() {
  local program=$1 word=$2 name=$3 out code
  out=$("$program" --help 2>&1); code=$?
  [ $code -eq 0 ] || fail "$program --help exits $code"
  grep -q -- "usage:" <<<"$out" || fail "$program --help shows no usage"
  grep -q -- "$word" <<<"$out" || fail "$program --help does not mention $word"
  grep -q -- "--version" <<<"$out" || fail "$program --help does not mention --version"

  out=$("$program" --version 2>&1); code=$?
  [ $code -eq 0 ] || fail "$program --version exits $code"
  [ "$out" = "$name $version" ] || fail "$program --version says '$out', not '$name $version'"

  out=$("$program" --no-such-option 2>&1 >/dev/null); code=$?
  [ $code -eq 2 ] || fail "$program --no-such-option exits $code, not 2"
  grep -q -- "--no-such-option" <<<"$out" || fail "$program does not name the unknown option"
  grep -q -- "usage:" <<<"$out" || fail "$program shows no usage for an unknown option"
}

check "$host" "--install" "OrvelServiceHost"
check "$broker" "session" "OrvelSystemBrokerTeacher"
check "$sim" "--students" "orvel-student-sim"
check "$scripts/run" "scripts/run" "Orvel Teacher"
check "$scripts/test" "--sanitize" "Orvel Teacher"
# The scripts tell their help also when started by a path relative to another folder.
repo=$(cd "$scripts/.." && pwd)
for script in run test; do
  out=$(cd "$repo/.." && "./$(basename "$repo")/scripts/$script" --help 2>&1); code=$?
  [ $code -eq 0 ] && grep -q "Installs what is missing" <<<"$out" ||
    fail "scripts/$script --help started from $(dirname "$repo") exits $code: $out"
done

# The simulator says why a student was not enrolled, and the limit of --students.
out=$("$sim" --port 1 --seconds 0 2>&1)
grep -q "student 1: not enrolled: cannot connect to 127.0.0.1:1 (Connection refused)" <<<"$out" ||
  fail "the simulator does not say why it was not enrolled: $out"
out=$("$sim" --discovery-port 60001 --students 250 2>&1); code=$?
[ $code -eq 2 ] && grep -q "at most 249 students" <<<"$out" || fail "the simulator hides its limit: $out"
out=$("$sim" --file-port 1 --mcs-id 1 --local 300.1.1.1 2>&1); code=$?
[ $code -eq 2 ] && grep -q "takes an IPv4 address" <<<"$out" || fail "the simulator takes --local 300.1.1.1: $out"
# A local address it can use is taken: the fetch then only fails to reach a teacher (exit 1, not a usage error).
out=$("$sim" --file-port 1 --mcs-id 1 --local 127.0.0.2 2>&1); code=$?
[ $code -eq 1 ] && grep -q "cannot connect" <<<"$out" || fail "the simulator refuses --local 127.0.0.2: $out"
out=$("$sim" --port 70000 2>&1); code=$?
[ $code -eq 2 ] && grep -q "from 1 to 65535" <<<"$out" || fail "the simulator takes port 70000: $out"

[ $failures -eq 0 ] && echo "all command lines answer"
exit $((failures > 0))
