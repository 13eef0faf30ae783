#!/usr/bin/env python3
"""The plug-in's ABI guard: abidw records what the host relies on (the exported symbols, the
vtables of ISensorSpec and IImagingParam, the host records) from the library's debug info, and
abidiff compares it with the baseline committed for the build kind.

  abi_guard.py check    --library SO --baseline FILE --source-dir DIR --work-dir DIR
  abi_guard.py baseline --library SO --baseline FILE --source-dir DIR --work-dir DIR
  abi_guard.py selftest --baseline FILE --source-dir DIR --work-dir DIR -- CMAKE_ARGS...

check exits 1 on any difference and prints abidiff's report; baseline rewrites FILE; selftest
builds a copy of the sources with two ISensorSpec slots and two _CameraSn fields swapped and
exits 0 only if check fails on it, naming both slots and both fields.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

PLUGIN_FILE = "cam.TQM.k402mbqnv.so"

# abidw: no locations, corpus path or compilation directory, which differ from build to build
# without changing the ABI; type ids from the types themselves, so a refresh diffs small.
ABIDW_OPTIONS = ["--no-corpus-path", "--no-comp-dir-path", "--no-show-locs",
                 "--type-id-style", "hash"]
# Only what this guard says decides, not a suppression file of the machine.
ABIDIFF_OPTIONS = ["--no-default-suppression"]

# What the dump must show, or it was taken from a library without debug info (a Release build
# without -g yields the four symbol names only and would let every slot or field change pass).
# The destructors' two slots carry no vtable offset in g++'s DWARF.
INTERFACE_SLOTS = {"ISensorSpec": 85, "IImagingParam": 7}
DESTRUCTOR_SLOTS = 2
HOST_RECORDS = ["_CameraSn", "camerafuseid_t", "_OtpDebugInfo"]

# abidiff's exit status is a bit set.
ABIDIFF_BITS = {1: "error", 2: "usage error", 4: "ABI change", 8: "incompatible ABI change"}


class GuardError(Exception):
    pass


def run(command, **kwargs):
    return subprocess.run(command, check=False, text=True, **kwargs)


def dump(library, out, source_dir):
    """abidw's record of `library`, paths inside the sources made relative, written to `out`."""
    if not pathlib.Path(library).is_file():
        raise GuardError(f"no library {library}: build it first")
    result = run(["abidw", *ABIDW_OPTIONS, "--out-file", str(out), str(library)],
                 capture_output=True)
    if result.returncode != 0:
        raise GuardError(f"abidw failed on {library}:\n{result.stdout}{result.stderr}")
    text = out.read_text()
    text = text.replace(f"path='{pathlib.Path(source_dir).resolve()}/", "path='")
    out.write_text(text)
    check_coverage(out)


def check_coverage(abi_file):
    """Fails unless the dump holds the interfaces' slots and the records' fields."""
    root = ElementTree.parse(abi_file).getroot()
    classes = {}
    for decl in root.iter("class-decl"):
        if decl.get("is-declaration-only") != "yes":
            classes.setdefault(decl.get("name"), decl)
    missing = []
    for name, slots in INTERFACE_SLOTS.items():
        decl = classes.get(name)
        offsets = set()
        if decl is not None:
            for function in decl.iter("member-function"):
                offset = int(function.get("vtable-offset", "-1"))
                if 0 <= offset < slots:
                    offsets.add(offset)
        if len(offsets) < slots - DESTRUCTOR_SLOTS:
            missing.append(f"{name}: {len(offsets)} of its {slots} vtable slots")
    for name in HOST_RECORDS:
        decl = classes.get(name)
        if decl is None or decl.find("data-member") is None:
            missing.append(f"{name}: no field layout")
    if missing:
        raise GuardError(f"{abi_file} lacks what the guard compares (is the library built with "
                         "debug info, -g?):\n  " + "\n  ".join(missing))


def describe(status):
    return ", ".join(text for bit, text in ABIDIFF_BITS.items() if status & bit)


def compare(library, baseline, source_dir, work_dir):
    """abidiff of the baseline against a fresh dump: (exit status, report)."""
    if not pathlib.Path(baseline).is_file():
        raise GuardError(f"no baseline {baseline}: make it with the abi-baseline target")
    work_dir.mkdir(parents=True, exist_ok=True)
    fresh = work_dir / (pathlib.Path(baseline).name + ".fresh")
    dump(library, fresh, source_dir)
    result = run(["abidiff", *ABIDIFF_OPTIONS, str(baseline), str(fresh)], capture_output=True)
    return result.returncode, result.stdout + result.stderr


def check(args):
    status, report = compare(args.library, args.baseline, args.source_dir, args.work_dir)
    if status == 0:
        print(f"ABI of {args.library} matches {args.baseline}")
        return 0
    print(report, end="")
    print(f"ABI of {args.library} differs from {args.baseline} (abidiff exit {status}: "
          f"{describe(status)}). If the change is deliberate, refresh the baseline with the "
          "abi-baseline target and commit it.")
    return 1


def baseline(args):
    args.baseline.parent.mkdir(parents=True, exist_ok=True)
    dump(args.library, args.baseline, args.source_dir)
    print(f"wrote {args.baseline}")
    return 0


# The self-test's mutations: two adjacent declarations swapped, and the lines abidiff's report
# must then hold.
MUTATIONS = [
    ("interfaces/ISensorSpec.h",
     "virtual int32_t GetSensorIndex() = 0;", "virtual void SetSensorIndex(int nIndex) = 0;",
     ["the vtable offset of method virtual int32_t HalCamera::ISensorSpec::GetSensorIndex() "
      "changed from 18 to 19",
      "the vtable offset of method virtual void HalCamera::ISensorSpec::SetSensorIndex(int) "
      "changed from 19 to 18"]),
    ("interfaces/camera_records.h", "uint8_t sn[40];", "uint8_t snLen;",
     ["'uint8_t sn[40]' offset changed from 0 to 8 (in bits)",
      "'uint8_t snLen' offset changed from 320 to 0 (in bits)"]),
]


def swap_lines(path, first, second):
    lines = path.read_text().split("\n")
    at = [i for i, line in enumerate(lines) if first in line]
    if len(at) != 1 or at[0] + 1 >= len(lines) or second not in lines[at[0] + 1]:
        raise GuardError(f"self-test: {path} no longer has '{first}' right above '{second}'")
    i = at[0]
    lines[i], lines[i + 1] = lines[i + 1], lines[i]
    path.write_text("\n".join(lines))


def copy_sources(source_dir, to):
    """The files git tracks or would track, as they are now; without git, all but the build
    folders at the top."""
    listed = run(["git", "-C", str(source_dir), "ls-files", "-z", "--cached", "--others",
                  "--exclude-standard"], capture_output=True)
    if listed.returncode != 0:
        shutil.copytree(source_dir, to, ignore=lambda folder, names: [
            name for name in names
            if pathlib.Path(folder) == source_dir and name in ("build", "out", ".git")])
        return
    for name in filter(None, listed.stdout.split("\0")):
        if (source_dir / name).is_file():
            (to / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source_dir / name, to / name)


def selftest(args):
    source = args.work_dir / "src"
    build = args.work_dir / "build"
    shutil.rmtree(args.work_dir, ignore_errors=True)
    copy_sources(args.source_dir, source)
    for file, first, second, _ in MUTATIONS:
        swap_lines(source / file, first, second)
    configure = [args.cmake, "-S", str(source), "-B", str(build), "-DBUILD_TESTING=OFF",
                 "-DCAM_BUILD_TOOLS=OFF", *args.cmake_args]
    for command in (configure, [args.cmake, "--build", str(build), "--target", "cam_k402mbqnv"]):
        result = run(command, capture_output=True)
        if result.returncode != 0:
            raise GuardError(f"self-test: {' '.join(command)} failed:\n"
                             f"{result.stdout}{result.stderr}")
    status, report = compare(build / PLUGIN_FILE, args.baseline, source, args.work_dir)
    print(report, end="")
    absent = [line for *_, expected in MUTATIONS for line in expected if line not in report]
    if status == 0 or absent:
        print(f"self-test FAILED: abidiff exit {status} for the mutated copy"
              + ("; its report lacks:\n  " + "\n  ".join(absent) if absent else ""))
        return 1
    print(f"self-test passed: the guard fails (abidiff exit {status}: {describe(status)}) on "
          "two swapped ISensorSpec slots and two swapped _CameraSn fields")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=["check", "baseline", "selftest"])
    parser.add_argument("--library", type=pathlib.Path)
    parser.add_argument("--baseline", type=pathlib.Path, required=True)
    parser.add_argument("--source-dir", type=pathlib.Path, required=True)
    parser.add_argument("--work-dir", type=pathlib.Path, required=True)
    parser.add_argument("--cmake", default="cmake", help="selftest: the CMake to build with")
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.cmake_args = argv[split + 1:]  # selftest: how the mutated copy is configured
    args.source_dir = args.source_dir.resolve()
    if args.command != "selftest" and args.library is None:
        parser.error(f"{args.command} needs --library")
    try:
        return {"check": check, "baseline": baseline, "selftest": selftest}[args.command](args)
    except GuardError as error:
        print(f"abi_guard: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
