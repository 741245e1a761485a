# The verdict of a shell test, the part of the harness that the scripts
# standing alone (the package's check, install-deps' test) source as well as
# realtime.sh: each failure is counted in $failures and said on a line of
# its own, with the $label of what failed, so a run goes on to say all that
# is wrong; the script turns the count into its exit code at its end.
failures=0
label=${label:-$(basename "$0" .sh)}
fail() { failures=$((failures + 1)); echo "FAIL ($label): $*"; }
