#!/usr/bin/env bash
# The layer check on small trees made here: one that keeps every rule passes;
# each of the others breaks one rule and must fail, naming the file.
# Usage: check_layers_test.sh <check_layers.sh>
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A tree with a header per layer and files that include within the rules.
make_tree() {
  local t=$1
  mkdir -p "$t/tools/layers" "$t/src/platform/shim/win32" "$t/src/core" "$t/src/script" \
           "$t/src/renderer" "$t/src/q7sp" "$t/tests/core" "$t/tests/renderer"
  cp "$(dirname "$check")/layers.txt" "$t/tools/layers/layers.txt"
  echo '#pragma once' > "$t/src/platform/shim/win32/clock.h"
  printf '#pragma once\n#include "platform/shim/win32/clock.h"\n' > "$t/src/core/error.h"
  printf '#pragma once\n#include "core/error.h"\n' > "$t/src/script/scr_stringlist.h"
  printf '#pragma once\n#include "script/scr_stringlist.h"\n' > "$t/src/script/scr_vm.h"
  printf '#pragma once\n#include "core/error.h"\n' > "$t/src/renderer/r_public.h"
  echo '#pragma once' > "$t/src/renderer/r_standin.h"
  echo '#pragma once' > "$t/src/core/calllog.h"
  printf '#include "core/calllog.h"\n#include "renderer/r_standin.h"\n#include "script/scr_vm.h"\n' \
    > "$t/src/renderer/r_standin.cpp"
  printf '#include "renderer/r_public.h"\n#include <vector>\n#include "not_ours.h"\n' > "$t/src/q7sp/startup.cpp"
  printf '#include "core/error.h"\n#include "script/scr_stringlist.h"\n' > "$t/tests/core/error_test.cpp"
  # A subsystem's test may start the whole engine.
  echo '#pragma once' > "$t/src/q7sp/startup.h"
  printf '#include "renderer/r_standin.h"\n#include "core/calllog.h"\n#include "q7sp/startup.h"\n' \
    > "$t/tests/renderer/r_test.cpp"
}

expect_pass() {
  local out
  out=$("$check" "$1" 2>&1) || fail "$2: the check failed on a tree that keeps the rules: $out"
}

expect_break() {  # tree, file that breaks, what
  local out
  if out=$("$check" "$1" 2>&1); then fail "$3: the check passed"; fi
  grep -q "^$2:" <<<"$out" || fail "$3: the break in $2 was not named: $out"
}

make_tree "$work/good"
expect_pass "$work/good" "good tree"

make_tree "$work/up"
printf '#include "renderer/r_public.h"\n' > "$work/up/src/core/dvar.cpp"
expect_break "$work/up" src/core/dvar.cpp "a core file includes a subsystem header"

make_tree "$work/vm"
printf '#include "script/scr_vm.h"\n' >> "$work/vm/src/script/scr_stringlist.h"
expect_break "$work/vm" src/script/scr_stringlist.h "the core's script strings include the script VM"

make_tree "$work/app"
printf '#include "q7sp/startup.h"\n' > "$work/app/src/renderer/r_init.cpp"
expect_break "$work/app" src/renderer/r_init.cpp "a subsystem includes the application"

make_tree "$work/shim"
printf '#include "core/error.h"\n' > "$work/shim/src/platform/shim/win32/clock.cpp"
expect_break "$work/shim" src/platform/shim/win32/clock.cpp "the shim includes the core"

make_tree "$work/coretest"
printf '#include "renderer/r_public.h"\n' >> "$work/coretest/tests/core/error_test.cpp"
expect_break "$work/coretest" tests/core/error_test.cpp "a core test includes a subsystem header"

make_tree "$work/coreapp"
printf '#include "q7sp/startup.h"\n' >> "$work/coreapp/tests/core/error_test.cpp"
expect_break "$work/coreapp" tests/core/error_test.cpp "a core test starts the whole engine"

make_tree "$work/controls"
printf '#include "renderer/r_standin.h"\n' > "$work/controls/src/renderer/r_main.cpp"
expect_break "$work/controls" src/renderer/r_main.cpp "real code includes a stand-in's test controls"

make_tree "$work/calllog"
printf '#include "core/calllog.h"\n' > "$work/calllog/src/renderer/r_main.cpp"
expect_break "$work/calllog" src/renderer/r_main.cpp "real code writes the stand-ins' call log"

echo "PASS"
