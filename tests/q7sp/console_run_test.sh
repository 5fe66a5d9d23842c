#!/usr/bin/env bash
# Runs the engine as a user would from the terminal: console lines on standard
# input, end of input quits with status 0; a second instance started while
# the first runs is refused.
set -u
exe=$1
content=$2   # the folder holding the built-in test content ("main")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$content/main" main
fail() { echo "FAIL: $*"; exit 1; }

# 1. Lines typed at the console run as commands; end of input quits cleanly.
out=$(printf 'echo hello console\n' | timeout 60 "$exe" +unattended 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "exit status $rc at end of input; output: $out"
[ ! -e __q7Exe ] || fail "marker file left behind after quit"

# 2. A second instance is refused while the first runs.
mkfifo input
( timeout 60 "$exe" +unattended < input > first.log 2>&1; echo $? > first.rc ) &
exec 3> input   # keep the first instance's input open
for _ in $(seq 1 100); do [ -s __q7Exe ] && break; sleep 0.1; done
[ -s __q7Exe ] || fail "first instance wrote no marker file"
timeout 20 "$exe" +unattended < /dev/null > second.log 2>&1
rc=$?
[ $rc -eq 0 ] || fail "second instance: exit status $rc"
[ -s __q7Exe ] || fail "second instance removed the first one's marker file"
exec 3>&-       # end of input for the first instance
wait
[ "$(cat first.rc)" = 0 ] || fail "first instance exit status $(cat first.rc)"

# 3. "allowdupe" skips the check.
printf '%s' "$$" > __q7Exe
timeout 60 "$exe" allowdupe +unattended < /dev/null > third.log 2>&1
rc=$?
[ $rc -eq 0 ] || fail "allowdupe instance: exit status $rc"
echo "PASS"
