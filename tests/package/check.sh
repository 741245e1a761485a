#!/usr/bin/env bash
# The Debian package that make package builds: what it holds, what lintian
# says of it (where lintian is installed), and that it installs, runs and
# removes cleanly, here into a root and a package database of the test's own.
#   check.sh BUILD-FOLDER
set -u
build=$(cd "${1:?the build folder}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
label=package
. "$(dirname "$0")/../harness/verdict.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack did not build the package"; exit 1; }
deb=$(ls "$work"/out/ringmate_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "no ringmate_*.deb made"; exit 1; }

want=(usr/bin/pcpsim usr/bin/ringmate usr/share/doc/ringmate/README.md usr/share/doc/ringmate/changelog.gz
      usr/share/doc/ringmate/copyright usr/share/man/man1/pcpsim.1.gz usr/share/man/man1/ringmate.1.gz
      usr/lib/systemd/system/pcpsim.service etc/pcpsim/network etc/default/pcpsim etc/logrotate.d/pcpsim)
for f in "$(dirname "$0")"/../../examples/*; do want+=("usr/share/ringmate/examples/$(basename "$f")"); done
[ -e "$build/RINGMATE.COM" ] && want+=(usr/share/ringmate/RINGMATE.COM)
printf '%s\n' "${want[@]}" | sort > "$work/want"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort > "$work/have"
diff "$work/want" "$work/have" > "$work/diff" || fail "the package's files differ (< wanted, > found):
$(cat "$work/diff")"
dpkg-deb -f "$deb" Package Version Depends | grep -q '^Depends: .*libc6' || fail "no dependency on libc6"

if command -v lintian > /dev/null; then
  lintian --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1
  grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
else
  echo "lintian is not installed: its check is left out"
fi

# Installed into a root of its own, the programs run from it, and removal
# leaves nothing behind.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends -i "$deb" > "$work/dpkg.log" 2>&1 ||
  fail "dpkg -i failed: $(tail -3 "$work/dpkg.log")"
[ "$("$root/usr/bin/ringmate" --version)" = "ringmate 1.0" ] || fail "the installed ringmate gives no version"
"$root/usr/bin/ringmate" --help | grep -qa "Usage:  Ringmate" || fail "the installed ringmate gives no help"
"$root/usr/bin/pcpsim" run "$root/usr/share/ringmate/examples/BOARD.SCR" | grep -qa "exit code: 0" ||
  fail "the installed pcpsim does not run the installed example"
zcat "$root/usr/share/man/man1/ringmate.1.gz" | grep -q RINGMATE_TRANSCRIPT || fail "the manual page is not the current one"
# The service: its network file is good, it runs as a user of its own, and
# the package enables nothing.
"$root/usr/bin/pcpsim" check-network "$root/etc/pcpsim/network" > /dev/null || fail "the service's network file is bad"
grep -qx 'DynamicUser=yes' "$root/usr/lib/systemd/system/pcpsim.service" &&
  grep -qx 'User=pcpsim' "$root/usr/lib/systemd/system/pcpsim.service" || fail "the service has no user of its own"
[ -e "$root/etc/systemd" ] && fail "the package enabled something: $(find "$root/etc/systemd")"
dpkg-deb -I "$deb" conffiles | sort | tr '\n' ' ' | grep -qx '/etc/default/pcpsim /etc/logrotate.d/pcpsim /etc/pcpsim/network ' ||
  fail "the service's settings are not conffiles: $(dpkg-deb -I "$deb" conffiles)"
unit="$root/usr/lib/systemd/system/pcpsim.service"
# The unit waits for pcpsim's own word that it listens, and only pcpsim's;
# its settings serve both kinds of line from one process.
grep -qx 'Type=notify' "$unit" && grep -qx 'NotifyAccess=main' "$unit" || fail "the unit is not Type=notify, NotifyAccess=main"
grep -q -- '--listen modem=127.0.0.1:2300 --listen rfc2217=127.0.0.1:2301' "$root/etc/default/pcpsim" ||
  fail "the settings do not serve modem and rfc2217 together"
# A reload checks the file before it signals, so a bad file fails
# systemctl reload visibly and the running network never reads it.
[ "$(grep '^ExecReload=' "$unit")" = 'ExecReload=/usr/bin/pcpsim check-network /etc/pcpsim/network
ExecReload=/bin/kill -HUP $MAINPID' ] || fail "the reload does not check the file first: $(grep '^ExecReload=' "$unit")"
printf 'city NYNYC outdials many\n' > "$work/bad-network"
"$root/usr/bin/pcpsim" check-network "$work/bad-network" > /dev/null 2>&1 && fail "the reload's check passes a bad file"
# The unit as systemd reads it, where systemd-analyze runs: every line
# understood (the programs at their installed place in the test's root).
if command -v systemd-analyze > /dev/null; then
  mkdir -p "$work/unit"
  sed "s|/usr/bin/pcpsim|$root/usr/bin/pcpsim|g; /^Documentation=/d" "$unit" > "$work/unit/pcpsim.service"
  said=$(timeout 60 systemd-analyze verify "$work/unit/pcpsim.service" 2>&1) && [ -z "$said" ] ||
    fail "systemd-analyze verify: $said"
  # What the unit leaves the service open to, as systemd weighs it: at most
  # 2.0, "OK" or better (1.4 OK when the unit was last changed; 5.6 MEDIUM
  # before it was closed down).
  if systemd-analyze security --help 2>&1 | grep -q -- '--offline'; then
    level=$(timeout 60 systemd-analyze security --offline=true "$work/unit/pcpsim.service" 2>&1 |
      sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p')
    case "$level" in
      *" OK" | *" SAFE") awk -v l="${level%% *}" 'BEGIN { exit !(l <= 2.0) }' ||
        fail "systemd-analyze security: exposure $level, above 2.0" ;;
      *) fail "systemd-analyze security: exposure '$level', where at most 2.0 OK is wanted" ;;
    esac
  fi
fi
# The records' rotation: the file the unit writes, made anew by pcpsim (as
# its own user) when the signal reaches the main process.
rotate="$root/etc/logrotate.d/pcpsim"
records=$(grep -o -- '--records [^ ]*' "$unit" | cut -d' ' -f2)
grep -qx "$records {" "$rotate" || fail "logrotate does not rotate the unit's records $records"
grep -qx $'\tnocreate' "$rotate" || fail "logrotate would make the records file as root"
grep -q 'systemctl kill --signal=HUP --kill-whom=main pcpsim.service' "$rotate" || fail "logrotate does not signal pcpsim"
if command -v logrotate > /dev/null; then
  logrotate --debug --state "$work/logrotate.state" "$rotate" > "$work/logrotate.log" 2>&1 ||
    fail "logrotate does not take the snippet: $(tail -3 "$work/logrotate.log")"
fi
# The installed README points at what the package has, not at a build
# folder or at the sources' tests and tools.
readme="$root/usr/share/doc/ringmate/README.md"
grep -nE '(^|[ `("])(build|tests|tools|docs|sim)/|\.ci/|<!-- ' "$readme" && fail "the installed README points into the sources"
for f in $(grep -oE '/usr/share/ringmate/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$readme" | sort -u); do
  [ -e "$root$f" ] || fail "the installed README names $f, which the package lacks"
done
grep -q 'ringmate SCRIPT \[HHMM\]' "$readme" || fail "the installed README lacks how to run the program"
# Purged, as an operator who is done with it would: the settings go too.
dpkg --root="$root" --force-not-root --purge ringmate > "$work/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(tail -3 "$work/dpkg.log")"
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -v '^\.$')
[ -z "$left" ] && [ -z "$(ls "$root/var/lib/dpkg/info" | grep -v '^format')" ] || fail "left after removal: $left"

if [ $failures -ne 0 ]; then exit 1; fi
echo "package: passed"
