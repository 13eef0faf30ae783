#!/usr/bin/env python3
"""What each of several builds of the plug-in costs, measured in one run, with ratios to the first.

  footprint.py PROGRAM [--json FILE] NAME=PLUGIN...

PROGRAM is plugin_footprint (plugin_footprint.c). For each file: its size on disk, the size of its
code (.text: the file's size moves by whole 4 KiB pages), its dynamic relocations (readelf -r), the median time of one dlopen + dlclose over five runs that alternate
between the files, and its resident size right after dlopen. --json writes every file's figures
(size_bytes, text_bytes, relocations, load_unload_ns, rss_kib) by NAME.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

RUNS = 5


def footprint(program, plugin, cycles=None):
    command = [os.path.abspath(program), plugin] + ([str(cycles)] if cycles else [])
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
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
    builds = [entry.split("=", 1) for entry in args.plugins]

    times = {name: [] for name, _ in builds}
    for _ in range(RUNS):
        for name, plugin in builds:
            times[name].append(footprint(args.program, plugin)["load_unload_ns"])
    figures = {}
    for name, plugin in builds:
        figures[name] = {
            "size_bytes": os.path.getsize(plugin),
            "text_bytes": text_bytes(plugin),
            "relocations": relocations(plugin),
            "load_unload_ns": int(statistics.median(times[name])),
            "rss_kib": footprint(args.program, plugin, 10)["rss_kib"],
        }

    columns = [("size_bytes", "stripped size (bytes)"), ("text_bytes", ".text (bytes)"),
               ("relocations", "dynamic relocations"), ("load_unload_ns", "load + unload (ns)"),
               ("rss_kib", "resident (KiB)")]
    first = figures[builds[0][0]]
    width = max(len(name) for name, _ in builds)
    print("%-*s  %s" % (width, "", "  ".join("%-22s" % title for _, title in columns)))
    for name, _ in builds:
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
