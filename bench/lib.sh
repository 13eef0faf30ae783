# shellcheck shell=bash
# Sourced by the camhost benchmark scripts, from the source tree's top: their arguments.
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
