#!/usr/bin/env bash
# camhost's batch with a register beside the same batch without, in one run: an SQLite file and
# a PostgreSQL database on the loopback (a throwaway cluster that syncs its commits). Each round
# registers into a register of its own that a one-image batch made beforehand, untimed, as a
# factory's register exists before its lots come. Goals with the default jobs: at most 1.3x the batch
# without a register for SQLite, 1.5x for PostgreSQL; the parent's peak memory with an SQLite
# register flat in the number of images (under 0.5 KB more per image, as without one).
#   bench/camhost_register.sh [COUNT [CAMHOST [JOBS]]]
# COUNT defaults to 10000, CAMHOST to build/bench/tools/camhost/camhost (else build/default),
# JOBS to camhost's default. Each kind runs ROUNDS times (default 5), interleaved; the medians
# are compared. Without a PostgreSQL server, only SQLite is measured.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib.sh
bench_arguments 10000 "$@"
rounds="${ROUNDS:-5}"

dir="$(mktemp -d "${TMPDIR:-/tmp}/camhost_register_bench.XXXXXX")"
cluster="$dir/pg"
trap 'tests/camhost/pg_cluster.sh stop "$cluster"; rm -rf "$dir"' EXIT

small=$((count / 2))
bench_images "$dir" "$small"
(cd "$dir/images" && find . -type f -exec cat {} + >/dev/null)  # warm the page cache

PG_FSYNC=on tests/camhost/pg_cluster.sh start "$cluster"
pg_url=""
if [ -f "$cluster/env" ]; then
    # shellcheck disable=SC1091
    set -a && source "$cluster/env" && set +a
    pg_url="$CAMHOST_PG_URL"
else
    echo "PostgreSQL: $(cat "$cluster/skip")" >&2
fi

# One timed batch of KIND (none, sqlite, postgresql) in round ROUND; its seconds on stdout.
batch() {
    local kind=$1 round=$2 register=() start status=0
    case "$kind" in
        sqlite) register=(--register "$dir/register-$round.db" --lot "R$round") ;;
        postgresql)
            "$PG_BIN/psql" -q -X -c "CREATE DATABASE bench_$round OWNER camhost"
            register=(--register "${pg_url%/*}/bench_$round" --lot "R$round")
            ;;
    esac
    if [ "$kind" != none ]; then  # the sample's serial number is none of the batch's
        "$camhost" "${register[@]}" --format csv "$dir/sample.otp" >/dev/null 2>"$dir/made.txt" ||
            { cat "$dir/made.txt" >&2; exit 1; }
    fi
    start=$(now)
    "$camhost" "${jobs_option[@]}" "${register[@]}" --format csv "$dir/images" \
        >"$dir/out.csv" 2>"$dir/summary.txt" || status=$?
    elapsed "$start" && echo
    if [ "$status" -ne 2 ] || [ "$(($(wc -l <"$dir/out.csv") - 1))" -ne "$count" ] ||
        grep -q "not updated" "$dir/summary.txt"; then
        echo "camhost ($kind): exit status $status (2 expected: the bad inputs):" >&2
        cat "$dir/summary.txt" >&2
        exit 1
    fi
}

kinds=(none sqlite)
[ -n "$pg_url" ] && kinds+=(postgresql)
declare -A times
for round in $(seq "$rounds"); do
    for kind in "${kinds[@]}"; do
        times[$kind]+="$(batch "$kind" "$round") "
    done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
base=$(median <<<"${times[none]}")
printf "images %d, workers %s, %d rounds (medians)\n" "$count" "${jobs:-$(nproc)}" "$rounds"
for kind in "${kinds[@]}"; do
    m=$(median <<<"${times[$kind]}")
    goal=""
    case "$kind" in sqlite) goal="(goal at most 1.3)" ;; postgresql) goal="(goal at most 1.5)" ;; esac
    awk -v k="$kind" -v m="$m" -v b="$base" -v n="$count" -v g="$goal" -v all="${times[$kind]}" \
        'BEGIN { printf "%-10s %7.3f s  %6.1f us/image  ratio %.2f %s  [%s]\n", k, m, m * 1e6 / n,
                 m / b, g, all }'
done

# The parent's peak resident memory, at half of the images and at all of them (bench/peak_rss.py,
# the median of five runs), without a register and with an SQLite one (a new file each run):
# the register's caches are bounded and full well before half, so what grows from there is what
# grows per image.
peak_parent() {  # PATH [DB]
    local register=() run
    for run in 1 2 3 4 5; do
        [ $# -eq 2 ] && rm -f "$2" "$2-wal" "$2-shm" && register=(--register "$2" --lot M)
        bench/peak_rss.py "$camhost" "${jobs_option[@]}" "${register[@]}" --format csv "$1" |
            cut -d " " -f 1
    done | median
}
half_none=$(peak_parent "$dir/images/a")
all_none=$(peak_parent "$dir/images")
half=$(peak_parent "$dir/images/a" "$dir/memory-a.db")
all=$(peak_parent "$dir/images" "$dir/memory-all.db")
awk -v t="$half" -v a="$all" -v tn="$half_none" -v an="$all_none" -v n="$small" -v m="$count" 'BEGIN {
    printf "parent peak RSS with SQLite: %.1f MB at %d images, %.1f MB at %d: %.3f KB more per image (goal under 0.5 KB; without a register %.3f KB)\n",
        t / 1024, n, a / 1024, m, (a - t) / (m - n), (an - tn) / (m - n) }'
