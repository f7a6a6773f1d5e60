#!/bin/sh
# Runs one fuzz target: fuzz_run.sh NAME RUNS CORPUS ARTIFACTS TARGET [libFuzzer arguments...].
# Prints libFuzzer's output, then one line with the inputs it ran and their rate, and whether it
# reached the RUNS asked or stopped at its time limit first; ends with the target's status.
name=$1 runs=$2 corpus=$3 artifacts=$4
shift 4
mkdir -p "$corpus" "$artifacts" || exit 1
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
status=$?
cat "$log"
units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
if [ -z "$units" ]; then
    echo "fuzz $name: no final statistics (status $status)"
elif [ "$units" -ge "$runs" ]; then
    echo "fuzz $name: $units inputs, $rate a second: the $runs asked"
else
    echo "fuzz $name: $units inputs, $rate a second: stopped at its time limit, short of the $runs asked"
fi
exit $status
