#!/usr/bin/env bash
# camhost's batch with a register beside the same batch without, in one run: an SQLite file (a
# new one each time) and a PostgreSQL database on the loopback (a throwaway cluster that syncs
# its commits, a new database each time). Goals with the default jobs: at most 1.3x the batch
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

small=$((count / 10))
"$camhost" --write-sample "$dir/sample.otp" >/dev/null
python3 bench/camhost_images.py "$dir/sample.otp" "$dir/images" "$count" "$small"
rm "$dir/sample.otp"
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

now() { date +%s.%N; }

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
    start=$(now)
    "$camhost" "${jobs_option[@]}" "${register[@]}" --format csv "$dir/images" \
        >"$dir/out.csv" 2>"$dir/summary.txt" || status=$?
    awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.6f\n", b - a }'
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

# The parent's peak resident memory with an SQLite register, at a tenth of the images and at all
# of them (bench/peak_rss.py).
peak_parent() {  # PATH DB
    bench/peak_rss.py "$camhost" "${jobs_option[@]}" --register "$2" --lot M --format csv "$1" |
        cut -d " " -f 1
}
tenth=$(peak_parent "$dir/images/a" "$dir/memory-a.db")
all=$(peak_parent "$dir/images" "$dir/memory-all.db")
awk -v t="$tenth" -v a="$all" -v n="$small" -v m="$count" 'BEGIN {
    printf "parent peak RSS with SQLite: %.1f MB at %d images, %.1f MB at %d: %.3f KB more per image (goal under 0.5 KB)\n",
        t / 1024, n, a / 1024, m, (a - t) / (m - n) }'
