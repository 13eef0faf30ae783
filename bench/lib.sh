# shellcheck shell=bash
# Sourced by the camhost benchmark scripts, from the source tree's top: what they share.

now() { date +%s.%N; }
# The seconds since START (a `now`).
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }'; }

# The benchmarks' images in DIR/images (bench/camhost_images.py; the first SMALL in DIR/images/a),
# from camhost's built-in sample, which stays as DIR/sample.otp.
#   bench_images DIR SMALL
bench_images() {
    "$camhost" --write-sample "$1/sample.otp" >/dev/null
    python3 bench/camhost_images.py "$1/sample.otp" "$1/images" "$count" "$2"
}

# Their arguments.
#   bench_arguments DEFAULT_COUNT [COUNT [CAMHOST [JOBS]]]
# sets count, camhost (default build/bench's, else build/default's), jobs and jobs_option.
bench_arguments() {
    count="${2:-$1}"
    camhost="${3:-}"
    jobs="${4:-}"
    if [ -z "$camhost" ]; then
        for candidate in build/bench/tools/camhost/camhost build/default/tools/camhost/camhost; do
            if [ -x "$candidate" ]; then
                camhost="$candidate"
                break
            fi
        done
    fi
    [ -x "$camhost" ] || { echo "camhost not built (give its path as the second argument)" >&2; exit 2; }
    [ "$count" -ge 100 ] || { echo "COUNT: at least 100 images" >&2; exit 2; }
    jobs_option=()
    [ -n "$jobs" ] && jobs_option=(--jobs "$jobs")
    return 0
}
