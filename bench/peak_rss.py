#!/usr/bin/env python3
"""Peak resident memory of a camhost run, in KB: "PARENT LARGEST".
    peak_rss.py CAMHOST ARGUMENTS...
PARENT: the parent's high-water mark, read every 2 ms while it runs (all but its last
milliseconds); LARGEST: the largest process of the batch, workers included (getrusage)."""
import re
import resource
import subprocess
import sys
import time

process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
parent = 0
while process.poll() is None:
    try:
        with open("/proc/%d/status" % process.pid) as status:
            match = re.search(r"^VmHWM:\s+(\d+) kB", status.read(), re.M)
        if match:
            parent = max(parent, int(match.group(1)))
    except OSError:
        pass
    time.sleep(0.002)
if process.returncode not in (0, 1, 2):
    sys.exit("%s: exit status %d" % (" ".join(sys.argv[1:]), process.returncode))
print(parent, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
