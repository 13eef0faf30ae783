#!/usr/bin/env python3
"""Links one file as the platform's release build does, then strips it.

  link_and_strip.py --unstripped FILE --output FILE --strip STRIP [--mini-debug] -- LINK...

The link writes --unstripped (lib.unstripped/... or exe.unstripped/...); the stripped copy is
--output, the file that goes onto the image. With --mini-debug the stripped file gets a
.gnu_debugdata section, as on the device: an xz-compressed ELF file that holds the symbols of the
file's functions and data that are not already dynamic symbols, so that a stack trace of the
stripped file still names its local functions. Any failed step fails the link.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

# llvm-nm letters of the symbols the section keeps: local and global code, local data.
KEPT_SYMBOL_TYPES = {"t", "T", "d"}
NM = "llvm-nm"
OBJCOPY = "llvm-objcopy"


def run(command, **kwargs):
    result = subprocess.run(command, **kwargs)
    if result.returncode != 0:
        sys.exit("link_and_strip.py: %s failed (%d)" % (command[0], result.returncode))
    return result


def defined_symbols(path, dynamic):
    # (name, type letter) of every defined symbol, from nm's POSIX format "NAME TYPE ...".
    command = [NM, "--format=posix", "--defined-only"] + (["-D"] if dynamic else []) + [path]
    lines = run(command, capture_output=True, text=True).stdout.splitlines()
    return [tuple(line.split()[:2]) for line in lines if len(line.split()) >= 2]


def add_mini_debug_info(unstripped, stripped):
    dynamic = {name for name, _ in defined_symbols(unstripped, dynamic=True)}
    kept = sorted({name for name, kind in defined_symbols(unstripped, dynamic=False)
                   if kind in KEPT_SYMBOL_TYPES} - dynamic)
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(stripped))) as work:
        work = pathlib.Path(work)
        (work / "keep").write_text("".join(name + "\n" for name in kept))
        run([OBJCOPY, "--only-keep-debug", unstripped, str(work / "debug")])
        run([OBJCOPY, "-S", "--remove-section", ".gdb_index", "--remove-section", ".comment",
             "--keep-symbols=" + str(work / "keep"), str(work / "debug"), str(work / "mini")])
        run(["xz", str(work / "mini")])
        run([OBJCOPY, "--add-section", ".gnu_debugdata=" + str(work / "mini.xz"), stripped])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--unstripped", required=True, help="the file as linked")
    parser.add_argument("--output", required=True, help="the stripped file")
    parser.add_argument("--strip", required=True, help="the strip program of the toolchain")
    parser.add_argument("--mini-debug", action="store_true",
                        help="add the .gnu_debugdata section to the stripped file")
    parser.add_argument("link", nargs="+", help="the link command, after --")
    args = parser.parse_args()

    os.makedirs(os.path.dirname(args.unstripped) or ".", exist_ok=True)
    run(args.link)
    run([args.strip, "-o", args.output, args.unstripped])
    if args.mini_debug:
        add_mini_debug_info(args.unstripped, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
