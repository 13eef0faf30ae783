# shellcheck shell=bash
# Sourced by the stage scripts, from the source tree's top: what several of them do alike.

# The build jobs of a stage that runs ninja or a build of its own.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# A heading for one step of a stage, with the time.
step() { printf '\n--- %s (%s)\n' "$1" "$(date +%T)"; }

# Stops the stage with a message that names it.
fail() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# Builds a preset's tree (extra arguments go to cmake --build), configuring it first only when
# no earlier stage has: CI makes build/default and build/aarch64 anyway, and they are reused.
build_preset() {
    local preset=$1
    shift
    [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset"
    cmake --build --preset "$preset" "$@"
}

# The effects gn-shim/probes/effects states for one accepted probe, on its target:
# check_probe_effects PROBE COMMAND... (`COMMAND FIELD` prints that field of the target's gn desc).
probe_effects=$PWD/gn-shim/probes/effects
check_probe_effects() {
    local probe=$1 name field kind line values
    shift
    while IFS='|' read -r name field kind line; do
        name=${name// /} field=${field// /} kind=${kind// /} line=${line# }
        [ "$name" = "$probe" ] || continue
        values=$("$@" "$field") || fail "probe $probe: gn desc has no $field"
        if grep -q -E -- "$line" <<<"$values"; then
            [ "$kind" = has ] || fail "probe $probe: its $field has a line $line"
        else
            [ "$kind" = lacks ] || fail "probe $probe: its $field has no line $line: $values"
        fi
    done < <(grep -v '^#' "$probe_effects")
}
