#!/usr/bin/env bash
# The libFuzzer side of fuzz/, run from the repository root.
#   fuzz/fuzz.sh run      builds build/libfuzzer, fuzzes each target for
#                         FUZZ_SECONDS (default 60) and prints per target the
#                         executions and the findings, then a summary line;
#                         the status is 1 when anything was found (`make fuzz`)
#   fuzz/fuzz.sh replay   builds build/libfuzzer and runs each target once over
#                         every file of its corpus, without fuzzing (a test;
#                         status 77, "skipped", where clang++ cannot build
#                         libFuzzer targets)
# Dictionaries of each target's tokens are in fuzz/dict. New inputs go to
# build/libfuzzer/work/<target>, never into the committed
# corpus; crash, leak, timeout and out-of-memory files to
# build/libfuzzer/findings/<target>, the output of each run to build/libfuzzer/logs.
set -u

TARGETS=(label_record check_sort dos_path dos_attrib configuration dir_template)
JOBS=${JOBS:-4}
SECONDS_EACH=${FUZZ_SECONDS:-60}
SKIPPED=77

# Inputs longer than these are cut by libFuzzer: a label file of 64 records,
# a long DOS path, and the rest at the size their readers take in.
max_len() {
    case "$1" in
        label_record) echo 384 ;;
        check_sort) echo 8192 ;;
        dos_path) echo 4200 ;;
        dos_attrib) echo 300 ;;
        *) echo 4096 ;;
    esac
}

mode=${1:-}
if [ "$mode" != run ] && [ "$mode" != replay ]; then
    echo "usage: fuzz/fuzz.sh run|replay" >&2
    exit 2
fi
cd "$(dirname "$0")/.." || exit 1
# Absolute names: each target works in a scratch folder of its own.
CORPUS=$PWD/fuzz/corpus
DICTS=$PWD/fuzz/dict
OUT=$PWD/build/libfuzzer

cxx=clang++
probe_dir=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
    >"$probe_dir/probe.cpp"
if ! command -v "$cxx" >/dev/null 2>&1 ||
   ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
        >/dev/null 2>&1; then
    rm -rf "$probe_dir"
    echo "fuzz: SKIPPED: $cxx cannot build libFuzzer targets here (on Debian: apt-get install clang" \
         "libclang-rt-dev); the corpora are still replayed by the fuzz_replay.* tests"
    [ "$mode" = replay ] && exit $SKIPPED
    exit 1
fi
rm -rf "$probe_dir"

mkdir -p "$OUT"
if ! cmake --preset fuzz >"$OUT.configure.log" 2>&1; then
    cat "$OUT.configure.log"
    exit 1
fi
rm -f "$OUT.configure.log"
cmake --build --preset fuzz -j "$JOBS" >"$OUT/build.log" 2>&1 || { cat "$OUT/build.log"; exit 1; }
mkdir -p "$OUT/logs"

if [ "$mode" = replay ]; then
    failed=0
    for t in "${TARGETS[@]}"; do
        inputs=("$CORPUS/$t"/*)
        if [ ! -e "${inputs[0]}" ]; then
            echo "fuzz replay: $t: no corpus in $CORPUS/$t"
            failed=1
            continue
        fi
        if "$OUT/fuzz_$t" "${inputs[@]}" >"$OUT/logs/$t.replay.log" 2>&1; then
            echo "fuzz replay: $t: ${#inputs[@]} inputs, no finding"
        else
            echo "fuzz replay: $t: FAILED (see $OUT/logs/$t.replay.log)"
            tail -n 30 "$OUT/logs/$t.replay.log"
            failed=1
        fi
    done
    exit $failed
fi

total_runs=0
total_findings=0
for t in "${TARGETS[@]}"; do
    work="$OUT/work/$t"
    findings="$OUT/findings/$t"
    log="$OUT/logs/$t.log"
    mkdir -p "$work"
    rm -rf "$findings"
    mkdir -p "$findings"
    dict=()
    [ -f "$DICTS/$t.dict" ] && dict=(-dict="$DICTS/$t.dict")
    "$OUT/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$findings/" \
        "${dict[@]}" "$work" "$CORPUS/$t" >"$log" 2>&1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -z "$runs" ]; then
        runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    fi
    runs=${runs:-0}
    count=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
                  -o -name 'oom-*' \) | wc -l)
    printf 'fuzz: %-14s %10s executions  %d findings' "$t" "$runs" "$count"
    [ "$count" -gt 0 ] && printf '  (%s, log %s)' "$findings" "$log"
    printf '\n'
    total_runs=$((total_runs + runs))
    total_findings=$((total_findings + count))
done
echo "fuzz: ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $total_runs executions, $total_findings findings"
[ "$total_findings" -eq 0 ]
