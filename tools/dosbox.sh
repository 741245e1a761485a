# Now tests/harness/dosbox.sh, beside the tests' shell harness. This stays
# for scripts that still source it here.
. "$(dirname "${BASH_SOURCE[0]}")/../tests/harness/dosbox.sh"
