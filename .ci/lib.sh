# shellcheck shell=bash
# Sourced by the stage scripts, from the source tree's top: what several of them do alike.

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
