#!/usr/bin/env python3
"""Line and branch coverage of a `coverage` build, per source folder.

Run after the suite of that build has run (its .gcda files are then in the build tree):

    cmake/coverage_report.py build/coverage

Writes BUILD/report/ (index.html with a page per file, summary.txt, summary.json) and
prints the per-folder table. Branches the compiler adds for exception edges are not counted:
they are no decision of the code. Exit status 0 whatever the figures; 2 when gcovr fails.
"""

import json
import pathlib
import subprocess
import sys

# Folders of the plug-in, then the stand-ins and the host tool; the tests themselves are not
# measured.
FOLDERS = [
    ("interfaces/", "library"),
    ("base/", "library"),
    ("log/", "library"),
    ("generic/", "library"),
    ("module/", "library"),
    ("platform/", "stand-ins"),
    ("tools/camhost/", "host tool"),
    ("tools/elf/", "host tool"),
]


def percent(covered, total):
    return "   -  " if total == 0 else f"{100.0 * covered / total:5.1f}%"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(__file__).resolve().parent.parent
    build = pathlib.Path(sys.argv[1]).resolve()
    out = build / "report"
    out.mkdir(parents=True, exist_ok=True)
    summary_json = out / "summary.json"
    command = [
        "gcovr", "--root", str(root), "--object-directory", str(build),
        "--exclude-throw-branches", "-j", "4",
        # CMake's compiler probes carry no sources worth reading.
        "--exclude-directories", r".*/CMakeFiles/[0-9.]+/.*",
        # The tests' stand-in plug-ins run their own copies of base/, which are not the plug-in's.
        "--exclude-directories", r".*/cam_hostile_plugin\.dir(/.*)?",
        "--json-summary", str(summary_json),
        "--html-details", str(out / "index.html"),
        "--txt", str(out / "files.txt"),
    ]
    for folder, _ in FOLDERS:
        command += ["--filter", str(root / folder)]
    if subprocess.run(command, check=False).returncode != 0:
        print("coverage_report: gcovr failed", file=sys.stderr)
        return 2

    files = json.loads(summary_json.read_text())["files"]
    rows = []
    groups = {}
    for folder, group in FOLDERS:
        mine = [f for f in files if f["filename"].startswith(folder)]
        counts = [sum(f[key] for f in mine) for key in
                  ("line_covered", "line_total", "branch_covered", "branch_total")]
        rows.append((folder, counts))
        totals = groups.setdefault(group, [0, 0, 0, 0])
        for i, value in enumerate(counts):
            totals[i] += value

    lines = [f"{'folder':<16}{'lines':>18}{'':>9}{'branches':>18}", "-" * 66]

    def row(name, counts):
        lc, lt, bc, bt = counts
        lines.append(f"{name:<16}{lc:>8} / {lt:<7}{percent(lc, lt):>9}"
                     f"{bc:>8} / {bt:<7}{percent(bc, bt):>9}")

    for folder, counts in rows:
        row(folder, counts)
    lines.append("-" * 66)
    for group, counts in groups.items():
        row(group, counts)
    text = "\n".join(lines) + "\n"
    (out / "summary.txt").write_text(text)
    print(text, end="")
    print(f"report: {out / 'index.html'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
