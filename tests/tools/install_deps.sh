#!/usr/bin/env bash
# What each make target would install on a machine that lacks DOSBox, clang
# and lintian (and the rest), read from tools/install-deps in its dry mode:
# make demo gets a compiler and CMake only, make demo-dos adds the real-mode
# compiler and DOSBox, make test and .ci/run everything. Nothing is
# installed or removed; the packages are only taken as missing.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
label=install-deps
. "$root/tests/harness/verdict.sh"

# Every package install-deps knows of, taken as missing.
bare="cmake make g++ libcrypt-dev pkgconf libsystemd-dev g++-multilib binutils dosbox libgtest-dev libbenchmark-dev ser2net procps bsdutils util-linux
      clang libclang-rt-14-dev minicom lintian dpkg-dev inetutils-telnetd socat python3 picocom ppp linux-perf"
bare=$(echo $bare)

# The install step each target runs, as make itself would run it.
install_step() {  # TARGET: the install-deps command line make runs for it
  make -s -n -C "$root" "$1" BUILD=/nonexistent-build 2>/dev/null | grep -m 1 'tools/install-deps'
}
would_install() {  # TARGET: the packages its install step would install
  local step
  step=$(install_step "$1") || { fail "make $1 runs no install step"; return; }
  (cd "$root" && INSTALL_DEPS_DRY_RUN=1 INSTALL_DEPS_PRETEND_MISSING="$bare" $step) | sed -n 's/^Would install for [a-z-]*: //p'
}

check() {  # TARGET WANTED...: it would install exactly these
  local target=$1; shift
  local got
  got=$(would_install "$target")
  [ "$got" = "$*" ] || fail "make $target would install: $got (wanted: $*)"
}

check demo cmake make g++ libcrypt-dev pkgconf libsystemd-dev
check demo-dos cmake make g++ libcrypt-dev pkgconf libsystemd-dev g++-multilib binutils dosbox
check test $bare
check build $bare
# CI runs the install step itself, for everything.
grep -qx 'bash tools/install-deps' "$root/.ci/run" || fail ".ci/run does not install everything"

# Nothing missing, nothing to install; a machine with all of it is left alone.
out=$(cd "$root" && INSTALL_DEPS_DRY_RUN=1 INSTALL_DEPS_PRETEND_MISSING="" bash tools/install-deps demo)
installed=1
for p in cmake make g++ libcrypt-dev pkgconf libsystemd-dev; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || installed=0; done
[ $installed = 0 ] || [ "$out" = "Nothing to install for demo" ] || fail "a machine with the demo's packages: $out"
# A word it does not know is refused, not taken as everything.
(cd "$root" && bash tools/install-deps --dry-run demos > /dev/null 2>&1)
[ $? = 2 ] || fail "an unknown set was not refused"

# The demo's packages are enough to configure the build: without GoogleTest
# and Google Benchmark (taken as absent) the programs are still there to
# build.
conf=$(mktemp -d)
if cmake -S "$root" -B "$conf" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
     > "$conf.log" 2>&1; then
  targets=$(cmake --build "$conf" --target help 2>/dev/null)
  for t in ringmate pcpsim; do grep -qw -- "$t" <<< "$targets" || fail "no $t to build without the test libraries"; done
else
  fail "configuring without the test libraries failed: $(tail -5 "$conf.log")"
fi
rm -rf "$conf" "$conf.log"

[ $failures -eq 0 ] && echo "ok"
[ $failures -eq 0 ]
