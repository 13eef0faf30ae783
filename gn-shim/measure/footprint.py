#!/usr/bin/env python3
"""What each of several builds of the plug-in costs, measured in one run, with ratios to the first.

  footprint.py PROGRAM [--json FILE] NAME=PLUGIN[@LIBDIR]...

PROGRAM is plugin_footprint (plugin_footprint.c). For each file: its size on disk, the size of its
code (.text: the file's size moves by whole 4 KiB pages), its dynamic relocations (readelf -r), the median time of one dlopen + dlclose over five runs that alternate
between the files, and its resident size right after dlopen. --json writes every file's figures
(size_bytes, text_bytes, relocations, load_unload_ns, rss_kib) by NAME. With @LIBDIR the
plug-in's libraries are those of LIBDIR (LD_LIBRARY_PATH, searched before its run path): the
libraries' code runs while the plug-in loads and unloads, so rows that are to differ by the
plug-in file alone name the same LIBDIR.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

RUNS = 5


def footprint(program, plugin, libraries, cycles=None):
    command = [os.path.abspath(program), plugin] + ([str(cycles)] if cycles else [])
    env = dict(os.environ)
    if libraries:
        env["LD_LIBRARY_PATH"] = os.path.abspath(libraries)
    output = subprocess.run(command, check=True, capture_output=True, text=True,
                            env=env).stdout
    return {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", output)}


def relocations(plugin):
    output = subprocess.run(["readelf", "-rW", plugin], check=True, capture_output=True,
                            text=True).stdout
    return sum(1 for line in output.splitlines() if re.match(r"[0-9a-f]{8,} ", line))


def text_bytes(plugin):
    output = subprocess.run(["readelf", "-SW", plugin], check=True, capture_output=True,
                            text=True).stdout
    sizes = re.findall(r"\] \.text +PROGBITS +[0-9a-f]+ [0-9a-f]+ ([0-9a-f]+) ", output)
    return int(sizes[0], 16) if sizes else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--json")
    parser.add_argument("plugins", nargs="+", metavar="NAME=PLUGIN")
    args = parser.parse_args()
    builds = []
    for entry in args.plugins:
        name, file = entry.split("=", 1)
        plugin, _, libraries = file.partition("@")
        builds.append((name, plugin, libraries))

    times = {name: [] for name, _, _ in builds}
    for _ in range(RUNS):
        for name, plugin, libraries in builds:
            times[name].append(footprint(args.program, plugin, libraries)["load_unload_ns"])
    figures = {}
    for name, plugin, libraries in builds:
        figures[name] = {
            "size_bytes": os.path.getsize(plugin),
            "text_bytes": text_bytes(plugin),
            "relocations": relocations(plugin),
            "load_unload_ns": int(statistics.median(times[name])),
            "rss_kib": footprint(args.program, plugin, libraries, 10)["rss_kib"],
        }

    columns = [("size_bytes", "stripped size (bytes)"), ("text_bytes", ".text (bytes)"),
               ("relocations", "dynamic relocations"), ("load_unload_ns", "load + unload (ns)"),
               ("rss_kib", "resident (KiB)")]
    first = figures[builds[0][0]]
    width = max(len(name) for name, _, _ in builds)
    print("%-*s  %s" % (width, "", "  ".join("%-22s" % title for _, title in columns)))
    for name, _, _ in builds:
        cells = []
        for key, _ in columns:
            value = figures[name][key]
            cells.append("%-22s" % ("%d (%.2f)" % (value, value / first[key]) if first[key]
                                    else str(value)))
        print("%-*s  %s" % (width, name, "  ".join(cells)))
    print("(ratios to %s, the first row)" % builds[0][0])
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
