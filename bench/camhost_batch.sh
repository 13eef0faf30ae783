#!/usr/bin/env bash
# camhost's batch mode: its time against cat, both reading the same directory of images with a
# warm page cache (goal: a ratio of at most 1.0 with the default jobs), and its peak memory at a
# tenth of the images and at all of them, csv and jsonl (goal: under 0.5 KB more per image,
# beyond the images' paths and the serial numbers and fuse ids that the summary keeps).
#   bench/camhost_batch.sh [COUNT [CAMHOST [JOBS]]]
# COUNT defaults to 100000 (about 5.7 GB of images under TMPDIR), CAMHOST to
# build/bench/tools/camhost/camhost (else build/default), JOBS to camhost's default (the CPUs it
# may run on, as nproc counts them; so under `taskset -c 0,1` two workers).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
bench_arguments 100000 "$@"

dir="$(mktemp -d "${TMPDIR:-/tmp}/camhost_bench.XXXXXX")"
trap 'rm -rf "$dir"' EXIT

small=$((count / 10))
bench_images "$dir" "$small"
rm "$dir/sample.otp"

files="$dir/files"
(cd "$dir/images" && find . -type f | sort) >"$files"
read_with_cat() { (cd "$dir/images" && xargs cat <"$files" >/dev/null); }
read_with_cat  # warm the page cache

workers="${jobs:-$(nproc)}"

start=$(now)
read_with_cat
cat_seconds=$(elapsed "$start")

start=$(now)
status=0
"$camhost" "${jobs_option[@]}" --format csv "$dir/images" >"$dir/out.csv" 2>"$dir/summary.txt" || status=$?
camhost_seconds=$(elapsed "$start")

rows=$(($(wc -l <"$dir/out.csv") - 1))
if [ "$rows" -ne "$count" ] || [ "$status" -ne 2 ]; then
    echo "camhost answered $rows rows for $count images, exit status $status (2 expected):" >&2
    cat "$dir/summary.txt" >&2
    exit 1
fi
head -n 1 "$dir/summary.txt"
awk -v n="$count" -v c="$cat_seconds" -v h="$camhost_seconds" -v w="$workers" 'BEGIN {
    printf "images %d, workers %d\n", n, w
    printf "cat      %8.3f s  %7.1f us/image\n", c, c * 1e6 / n
    printf "camhost  %8.3f s  %7.1f us/image\n", h, h * 1e6 / n
    printf "ratio camhost/cat %.2f (goal at most 1.0), %.0f images/s per worker\n", h / c, n / h / w
}'

# Peak resident memory of the parent, which keeps what the summary needs, and of the largest
# process of the batch (bench/peak_rss.py).
printf "peak RSS (MB)  %8s images %8s images  more per image (goal under 0.5 KB)\n" \
    "$small" "$count"
for format in csv jsonl; do
    tenth=$(bench/peak_rss.py "$camhost" "${jobs_option[@]}" --format "$format" "$dir/images/a")
    all=$(bench/peak_rss.py "$camhost" "${jobs_option[@]}" --format "$format" "$dir/images")
    awk -v f="$format" -v tenth="$tenth" -v all="$all" -v n="$small" -v m="$count" 'BEGIN {
        split(tenth, t, " ")
        split(all, a, " ")
        split("parent largest", what, " ")
        for (i = 1; i <= 2; i++) {
            printf "%-6s %-7s %15.1f %15.1f  %.3f KB\n", f, what[i], t[i] / 1024, a[i] / 1024,
                (a[i] - t[i]) / (m - n)
        }
    }'
done
