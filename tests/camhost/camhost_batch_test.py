#!/usr/bin/env python3
"""camhost's batch mode and --formats end to end: the built tool run on images written here,
its CSV and JSON output read back with Python's own csv and json parsers.

    camhost_batch_test.py [TestClass ...]
CAMHOST (the executable) and CAMHOST_EMULATOR ("|"-separated, for a cross build) come from the
environment.
"""
import csv
import fcntl
import hashlib
import io
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

IMAGE_SIZE = 57432
MODULE_ID, VENDOR_ID = 3, 4
AWB = 7
CHECKSUM = 16379  # big-endian word over the sum of bytes 0..16378 modulo 65535
SERIAL, SERIAL_LENGTH = 57346, 30

EXIT_ACCEPTED, EXIT_FINDING, EXIT_TROUBLE, EXIT_INTERRUPTED = 0, 1, 2, 130


def camhost_command():
    emulator = [word for word in os.environ.get("CAMHOST_EMULATOR", "").split("|") if word]
    return emulator + [os.environ["CAMHOST"]]


def run(*args, cwd=None):
    return subprocess.run(camhost_command() + [str(a) for a in args], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def make_image(module_id=0x4E, vendor_id=0x07, serial=b"TEST-SERIAL-0001", checksum=None):
    """All zero but the given fields; the checksum right unless given."""
    image = bytearray(IMAGE_SIZE)
    image[MODULE_ID] = module_id
    image[VENDOR_ID] = vendor_id
    image[AWB:AWB + 6] = bytes([1, 2, 3, 4, 5, 6])
    image[SERIAL:SERIAL + len(serial)] = serial
    if checksum is None:
        checksum = sum(image[:CHECKSUM]) % 65535
    image[CHECKSUM:CHECKSUM + 2] = checksum.to_bytes(2, "big")
    return bytes(image)


# 0x4E + 0x07 + (1 + 2 + 3 + 4 + 5 + 6) = 106 = 0x006A: the checksum of make_image's defaults.
VALID = make_image()
CORRUPT = make_image(checksum=0x006B)
MODULE_41 = make_image(module_id=0x41, checksum=0x006B)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree_digest(root):
    """Every file's path, size and content: to prove the input tree is never written."""
    digest = hashlib.sha256()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            info = os.lstat(path)
            digest.update(path.encode() + str(info.st_mode).encode())
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    digest.update(f.read())
    return digest.hexdigest()


def default_plugin():
    """The plug-in file camhost finds by itself."""
    return json.loads(run("--formats", "--json").stdout)["plugin"]


def writer_cases(path):
    """Every writer of camhost, as (arguments writing TARGET, what TARGET then holds; None: a
    sample image or the batch's output): one rule for all of them. `path` names a file in the
    test's folder; the image to fix is written there."""
    write(path("edit.otp"), CORRUPT)
    return [
        (["--format", "jsonl", "-o", "TARGET", path("in")], None),
        (["--write-sample", "TARGET"], None),
        (["--fix-checksum", path("edit.otp"), "TARGET"], VALID),
    ]


def csv_rows(stdout):
    """The CSV rows, the bytes of each path kept as they are (surrogate escapes)."""
    text = stdout.decode("utf-8", "surrogateescape")
    return list(csv.DictReader(io.StringIO(text, newline="")))


def parse_jsonl(text):
    return [json.loads(line) for line in text.decode().splitlines()]


def without_provenance(stderr):
    """A batch's stderr without the summary's provenance line, whose times differ run by run."""
    return b"".join(line for line in stderr.splitlines(keepends=True)
                    if not line.startswith(b"camhost: camhost "))


def without_task_numbers(record):
    """A JSON object with the thread-dependent "T:<task>" of its record texts blanked, and a
    summary without its start and end times."""
    record = json.loads(json.dumps(record))
    for key in ("started", "ended"):
        record.get("summary", {}).get("provenance", {}).pop(key, None)
    for entry in record.get("records", []):
        entry["text"] = re.sub(r"T:\d+ ", "T:* ", entry["text"])
    return record


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="camhost_batch_test.")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)


class MixedDirectory(Scratch):
    """A directory of every kind of image: verdicts, summary and exit status in all formats."""

    # Walked in sorted order: a/..., b/..., then the top-level files.
    FILES = [
        ("a/valid.otp", VALID, "accepted", "TEST-SERIAL-0001"),
        ("a/z_twin.otp", make_image(serial=b"TWIN-0001"), "accepted", "TWIN-0001"),
        ("b/corrupt.otp", CORRUPT, "rejected", "TEST-SERIAL-0001"),
        ("b/module41.otp", MODULE_41, "not checked", "TEST-SERIAL-0001"),
        ("b/short.otp", b"\0" * 1024, "bad input", None),
        ("twin.otp", make_image(serial=b"TWIN-0001"), "accepted", "TWIN-0001"),
        ("zz_binary.otp", make_image(serial=b"AB\x01C"), "accepted", "41420143"),
    ]

    def setUp(self):
        super().setUp()
        for name, data, _, _ in self.FILES:
            write(self.path("in", name), data)
        self.root = self.path("in")
        self.digest = tree_digest(self.root)

    def tearDown(self):
        self.assertEqual(tree_digest(self.root), self.digest, "the input tree was written")
        super().tearDown()

    def expected_paths(self):
        return [os.path.join(self.root, name) for name, _, _, _ in self.FILES]

    def test_csv_rows_in_walk_order_with_their_verdicts(self):
        result = run("--format", "csv", self.root)
        # A bad input is the worst: 2, and the batch went on past it.
        self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        rows = list(csv.DictReader(io.StringIO(result.stdout.decode(), newline="")))
        self.assertEqual([row["path"] for row in rows], self.expected_paths())
        for row, (name, _, verdict, serial) in zip(rows, self.FILES):
            self.assertEqual(row["verdict"], verdict, name)
            if serial is not None:
                self.assertEqual(row["serial_number"], serial, name)
        valid, corrupt, module41, short = rows[0], rows[2], rows[3], rows[4]
        self.assertEqual((valid["code"], valid["module_id"], valid["vendor_id"]),
                         ("0", "0x4E", "0x07"))
        self.assertEqual((valid["stored_checksum"], valid["computed_checksum"]),
                         ("0x006A", "0x006A"))
        self.assertEqual(valid["fuse_id"], b"TEST-SERIAL-0001".hex() + "00" * 14)
        self.assertEqual((corrupt["code"], corrupt["stored_checksum"]), ("4", "0x006B"))
        self.assertEqual((module41["code"], module41["module_id"]), ("0", "0x41"))
        self.assertEqual(short["problem"],
                         short["path"] + ": 1024 bytes; an OTP image of this module is "
                         "57432 bytes")
        self.assertEqual(short["code"], "")

        # The summary is on stderr, so that stdout stays one table.
        summary = result.stderr.decode()
        self.assertIn("7 images: 4 accepted, 1 not checked, 1 rejected, 1 bad input", summary)
        twins = [p for p in self.expected_paths() if "twin" in p]
        self.assertIn('serial number "TWIN-0001" on 2 images:\n    %s\n    %s\n' % tuple(twins),
                      summary)
        # valid, corrupt and module41 share a serial number as well.
        self.assertIn('serial number "TEST-SERIAL-0001" on 3 images', summary)
        self.assertIn("fuse id %s on 2 images" % (b"TWIN-0001".hex() + "00" * 21), summary)
        # A PATH given with its trailing slash: the same paths, with no second slash.
        slashed = run("--format", "csv", self.root + "/")
        self.assertEqual((slashed.stdout, without_provenance(slashed.stderr)),
                         (result.stdout, without_provenance(result.stderr)))

    def test_csv_quotes_what_needs_quoting(self):
        # Each of comma, quote, line feed and carriage return alone makes a field quoted.
        for name in ('with, comma.otp', 'with "quote".otp', "with\nline.otp",
                     "with\rreturn.otp"):
            odd = self.path("in", "b", name)
            write(odd, VALID)
            result = run("--format", "csv", odd, self.path("in", "b", "short.otp"))
            quoted = '"%s"' % odd.replace('"', '""')
            self.assertIn((",%s," % quoted).encode(), result.stdout, name)
            rows = list(csv.reader(io.StringIO(result.stdout.decode(), newline="")))
            self.assertEqual(len(rows), 3, result.stdout)
            self.assertEqual(rows[1][8], odd)
            self.assertTrue(result.stdout.endswith(b"\r\n"))
            os.remove(odd)

    def test_jsonl_one_object_per_image_then_the_summary(self):
        result = run("--format", "jsonl", self.root)
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertEqual(result.stderr, b"")  # the summary is the last record instead
        records = parse_jsonl(result.stdout)
        self.assertEqual(len(records), len(self.FILES) + 1)
        # Each record one line, with no space but the one after a colon or a comma (strings
        # taken out first).
        self.assertEqual(result.stdout.count(b"\n"), len(records))
        for line in result.stdout.decode().splitlines():
            skeleton = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
            self.assertNotRegex(skeleton, r"[^:,] |\s\s|\s$|^\s", line)
        for record, path, (name, _, verdict, serial) in zip(records, self.expected_paths(),
                                                           self.FILES):
            self.assertEqual(record["image"]["source"], path)
            self.assertEqual(record["result"], verdict, name)
        valid, corrupt, short = records[0], records[2], records[4]
        # The keys of --json for one image.
        single = json.loads(run("--json", self.expected_paths()[0]).stdout)
        self.assertEqual(set(valid), set(single))
        self.assertEqual(valid["checksum"], {"stored": 106, "computed": 106, "equal": True,
                                             "tested": True})
        self.assertEqual(valid["serialNumber"]["text"], "TEST-SERIAL-0001")
        self.assertEqual((corrupt["verdict"]["code"], corrupt["verdict"]["firstCode"]), (4, -1))
        self.assertIn("1024 bytes", short["problem"])

        summary = records[-1]["summary"]
        self.assertEqual((summary["images"], summary["accepted"], summary["notChecked"],
                          summary["rejected"], summary["badInput"]), (7, 4, 1, 1, 1))
        self.assertFalse(summary["interrupted"])
        self.assertEqual(summary["exitStatus"], EXIT_TROUBLE)
        serials = {d["serialNumber"]: d["paths"] for d in summary["duplicateSerialNumbers"]}
        paths = self.expected_paths()
        self.assertEqual(serials, {"TEST-SERIAL-0001": [paths[0], paths[2], paths[3]],
                                   "TWIN-0001": [paths[1], paths[5]]})
        self.assertEqual(len(summary["duplicateFuseIds"]), 2)

    def test_text_is_an_aligned_table(self):
        result = run(self.root)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(self.FILES) + 1)
        self.assertTrue(lines[0].startswith("verdict     code module stored"), lines[0])
        start = lines[0].index("path")
        for line, path in zip(lines[1:], self.expected_paths()):
            self.assertEqual(line[start:start + len(path)], path, line)
        self.assertTrue(lines[3].startswith("rejected    4    0x4E   0x006B 0x006A"))
        # A path of up to 29 characters (incoming/line1/m001.otp has 23) ends within 100 columns.
        self.assertLessEqual(start + 29, 100)
        # A bad input's last column is its problem, which names the path and the size.
        self.assertTrue(lines[5].endswith(self.expected_paths()[4] + ": 1024 bytes; an OTP "
                                          "image of this module is 57432 bytes"), lines[5])
        self.assertIn("7 images:", result.stderr.decode())

    def test_exit_status_is_the_worst_over_the_batch(self):
        files = dict((name, os.path.join(self.root, name)) for name, _, _, _ in self.FILES)
        cases = [
            ([files["zz_binary.otp"], files["b/module41.otp"]], EXIT_ACCEPTED),
            ([files["a/valid.otp"], files["b/corrupt.otp"]], EXIT_FINDING),
            # Two modules with one serial number: a finding no single image shows.
            ([files["a/z_twin.otp"], files["twin.otp"]], EXIT_FINDING),
            ([files["a/valid.otp"], files["b/short.otp"]], EXIT_TROUBLE),
            ([files["a/valid.otp"], self.path("absent.otp")], EXIT_TROUBLE),
        ]
        for paths, status in cases:
            self.assertEqual(run("--format", "csv", *paths).returncode, status, paths)

    def test_a_file_reached_twice_is_judged_once(self):
        # A hard link, and PATHs that overlap: no serial number is found twice for them.
        os.link(self.path("in", "a", "valid.otp"), self.path("in", "a", "y_hard.otp"))
        for paths in ([self.root], [self.root, self.path("in", "twin.otp")],
                      [self.path("in", "twin.otp"), self.root]):
            result = run("--format", "csv", *paths)
            rows = list(csv.DictReader(io.StringIO(result.stdout.decode(), newline="")))
            self.assertEqual(len(rows), len(self.FILES), paths)
        os.remove(self.path("in", "a", "y_hard.otp"))

    def test_a_bind_mounted_file_is_judged_once(self):
        # The name a file is bind-mounted on keeps its own inode in its directory entry; stat
        # gives the file's. With two PATHs, so two ways to a file, the walk asks stat.
        if os.geteuid() != 0:
            self.skipTest("skipped: a bind mount takes root")
        bound = self.path("in", "b", "y_bound.otp")
        write(bound, b"")
        mounted = subprocess.run(["mount", "--bind", self.path("in", "a", "valid.otp"), bound],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            if mounted.returncode != 0:
                self.skipTest("skipped: cannot bind-mount here: " + mounted.stdout.decode())
            result = run("--format", "csv", self.path("in", "twin.otp"), self.root)
        finally:
            if mounted.returncode == 0:
                subprocess.run(["umount", bound])
            os.remove(bound)
        rows = csv_rows(result.stdout)
        self.assertEqual(len(rows), len(self.FILES))

    def test_duplicates_in_the_order_of_their_first_image(self):
        # p00..p07 carry SN-7..SN-0, p08..p15 SN-0..SN-7 again: in the order of the first
        # image SN-7 comes first, and its images are p00 and p15; sorted by value it would be
        # last. q00..q39 share SN-8: more equal values than a sort keeps in order unless it is
        # stable.
        root = self.path("dups")
        for i in range(16):
            serial = b"SN-%d" % (7 - i if i < 8 else i - 8)
            write(os.path.join(root, "p%02d.otp" % i), make_image(serial=serial))
        many = [os.path.join(root, "q%02d.otp" % i) for i in range(40)]
        for path in many:
            write(path, make_image(serial=b"SN-8"))
        paths = [os.path.join(root, "p%02d.otp" % i) for i in range(16)]
        expected = [("SN-%d" % (7 - i), [paths[i], paths[15 - i]]) for i in range(8)]
        expected.append(("SN-8", many))

        records = parse_jsonl(run("--format", "jsonl", root).stdout)
        summary = records[-1]["summary"]
        self.assertEqual([(d["serialNumber"], d["paths"])
                          for d in summary["duplicateSerialNumbers"]], expected)
        self.assertEqual([(bytes.fromhex(d["hex"]).rstrip(b"\0").decode(), d["paths"])
                          for d in summary["duplicateFuseIds"]], expected)
        text = run("--format", "csv", root).stderr.decode()
        self.assertEqual(re.findall(r'serial number "(SN-\d)" on \d+ images', text),
                         [serial for serial, _ in expected])
        shutil.rmtree(root)

    def test_an_all_zero_serial_number_is_shown_in_hex(self):
        # TextOf gives "" for it; the cell, the summary and the JSON show "00" instead.
        zero = [self.path("zero", name) for name in ("a.otp", "b.otp")]
        for path in zero:
            write(path, make_image(serial=b""))
        rows = list(csv.DictReader(io.StringIO(run("--format", "csv", *zero).stdout.decode(),
                                               newline="")))
        self.assertEqual([row["serial_number"] for row in rows], ["00", "00"])
        result = run(*zero)
        self.assertIn('serial number "00" on 2 images', result.stderr.decode())
        self.assertEqual(result.stdout.decode().splitlines()[1].split()[5], "00")
        summary = parse_jsonl(run("--format", "jsonl", *zero).stdout)[-1]["summary"]
        self.assertEqual(summary["duplicateSerialNumbers"],
                         [{"serialNumber": "00", "hex": "00" * SERIAL_LENGTH, "paths": zero}])
        shutil.rmtree(self.path("zero"))

    def test_files_that_are_no_images_are_bad_input(self):
        extra = self.path("in", "c")
        os.makedirs(extra)
        os.mkfifo(os.path.join(extra, "pipe"))  # must not block the batch
        os.symlink(".", os.path.join(extra, "loop"))
        os.symlink(self.dir, os.path.join(extra, "out"))
        write(os.path.join(extra, "real.otp"), VALID)
        os.symlink("real.otp", os.path.join(extra, "a_link.otp"))
        result = run("--format", "csv", extra, self.path("in", "a", "valid.otp"))
        self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        rows = list(csv.DictReader(io.StringIO(result.stdout.decode(), newline="")))
        verdicts = [(os.path.basename(row["path"]), row["verdict"]) for row in rows]
        # The link inside the tree is followed; the file it leads to is then judged only once.
        self.assertEqual(verdicts, [("a_link.otp", "accepted"), ("loop", "bad input"),
                                    ("out", "bad input"), ("pipe", "bad input"),
                                    ("valid.otp", "accepted")])
        self.assertIn("directory loop", rows[1]["problem"])
        self.assertIn("outside " + extra, rows[2]["problem"])
        self.assertIn("a named pipe, not a regular file", rows[3]["problem"])
        shutil.rmtree(extra)


class Jobs(Scratch):
    def test_order_and_results_equal_for_every_number_of_workers(self):
        for i in range(24):
            kind = [VALID, CORRUPT, MODULE_41, b"\0" * 7][i % 4]
            serial = b"SN-%04d" % (i // 2)
            if len(kind) == IMAGE_SIZE:  # the serial lies outside the checksummed bytes
                kind = kind[:SERIAL] + serial.ljust(SERIAL_LENGTH, b"\0") + kind[SERIAL + 30:]
            write(self.path("in", "%02d" % (i % 5), "m%02d.otp" % i), kind)
        outputs = {}
        for jobs in ("1", "4"):
            csv_run = run("-j", jobs, "--format", "csv", self.path("in"))
            jsonl_run = run("--jobs=" + jobs, "--format=jsonl", self.path("in"))
            self.assertEqual(csv_run.returncode, EXIT_TROUBLE)
            outputs[jobs] = (csv_run.stdout, without_provenance(csv_run.stderr),
                             [without_task_numbers(r) for r in parse_jsonl(jsonl_run.stdout)])
        self.assertEqual(outputs["1"], outputs["4"])
        rows = list(csv.DictReader(io.StringIO(outputs["1"][0].decode(), newline="")))
        self.assertEqual([r["path"] for r in rows], sorted(r["path"] for r in rows))

    def test_default_workers_are_the_cpus_it_may_run_on(self):
        # Allowed one CPU (as by taskset), the batch runs one worker: every record carries the
        # same task number.
        many_images(self.path("in"), 100)
        one_cpu = min(os.sched_getaffinity(0))
        batch = subprocess.run(camhost_command() + ["--format", "jsonl", self.path("in")],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                               preexec_fn=lambda: os.sched_setaffinity(0, {one_cpu}))
        tasks = {re.match(r"T:(\d+) ", entry["text"]).group(1)
                 for record in parse_jsonl(batch.stdout)[:-1] for entry in record["records"]}
        self.assertEqual(len(tasks), 1, tasks)


class Independence(Scratch):
    """Each image is judged as by a freshly started host: a batch gives the verdicts, answers
    and records that one-image runs give, whatever image came before."""

    def test_batch_equals_one_image_runs(self):
        # Failing right after passing, passing right after failing, and runs of each.
        sequence = [VALID, CORRUPT, VALID, MODULE_41, CORRUPT, CORRUPT, VALID, VALID, MODULE_41]
        paths = []
        for i, data in enumerate(sequence):
            paths.append(self.path("m%d.otp" % i))
            write(paths[-1], data)
        batch = run("-j", "1", "--format", "jsonl", "--sensor-index", "3", *paths)
        records = parse_jsonl(batch.stdout)[:-1]
        self.assertEqual([r["result"] for r in records],
                         ["accepted", "rejected", "accepted", "not checked", "rejected",
                          "rejected", "accepted", "accepted", "not checked"])
        for path, record in zip(paths, records):
            single = run("--json", "--sensor-index", "3", path)
            self.assertEqual(without_task_numbers(record),
                             without_task_numbers(json.loads(single.stdout)), path)
            # The constructor's record comes first: the module object was built for this image.
            self.assertIn("K402MBQNV_Spec<", record["records"][0]["text"])

    def test_a_plugin_that_stays_loaded_is_refused(self):
        # A build that marks itself never to be unloaded: its state would reach the next image.
        plugin = os.environ["CAM_HOSTILE_PLUGIN"]
        write(self.path("a.otp"), VALID)
        write(self.path("b.otp"), VALID)
        batch = subprocess.run(camhost_command() + ["--plugin", plugin, self.path("a.otp"),
                                                    self.path("b.otp")],
                               env=dict(os.environ, CAM_HOSTILE_FAULT="stay-loaded"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        self.assertEqual(batch.returncode, EXIT_TROUBLE)
        self.assertEqual(batch.stdout, b"")
        self.assertIn(os.path.realpath(plugin) + ": still loaded after dlclose",
                      batch.stderr.decode())


class OutputFile(Scratch):
    def setUp(self):
        super().setUp()
        write(self.path("in", "valid.otp"), VALID)
        write(self.path("in", "corrupt.otp"), CORRUPT)

    def test_written_whole_and_never_over_an_existing_file(self):
        out = self.path("out.csv")
        result = run("--format", "csv", "-o", out, self.path("in"))
        self.assertEqual(result.returncode, EXIT_FINDING, result.stderr)
        self.assertEqual(result.stdout, b"")
        rows = list(csv.DictReader(open(out, newline="")))
        self.assertEqual([r["verdict"] for r in rows], ["rejected", "accepted"])

        write(out, b"kept")
        result = run("--format", "csv", "--output=" + out, self.path("in"))
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertIn(out + ": exists; camhost overwrites it only with --force",
                      result.stderr.decode())
        self.assertEqual(open(out, "rb").read(), b"kept")
        # Combined short options: -f -j 2 -o FILE.
        result = run("--format", "csv", "-fj2", "-o", out, self.path("in"))
        self.assertEqual(result.returncode, EXIT_FINDING, result.stderr)
        self.assertEqual(len(list(csv.DictReader(open(out, newline="")))), 2)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in", "out.csv"])  # no partial files

    def test_an_input_image_is_never_the_output(self):
        target = self.path("in", "valid.otp")
        result = run("-f", "-o", target, self.path("in"))
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertIn("camhost never writes its input", result.stderr.decode())
        self.assertEqual(open(target, "rb").read(), VALID)
        # Nor the plug-in that judges, by any name.
        plugin = self.path("plugin.so")
        shutil.copyfile(default_plugin(), plugin)
        os.symlink("plugin.so", self.path("alias.so"))
        for extra in ((), ("-f",)):
            result = run(*extra, "--plugin", plugin, "-o", self.path("alias.so"), self.path("in"))
            self.assertEqual(result.returncode, EXIT_TROUBLE)
            self.assertIn("alias.so: is the plug-in camhost loads; camhost never writes it\n",
                          result.stderr.decode())
            self.assertEqual(open(plugin, "rb").read(), open(default_plugin(), "rb").read())

    def writers(self):
        return writer_cases(self.path)

    def writer_command(self, args, target, *extra):
        return camhost_command() + list(extra) + [target if a == "TARGET" else a for a in args]

    def run_writer(self, args, target, *extra, preexec_fn=None, env=None):
        return subprocess.run(self.writer_command(args, target, *extra), cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                              preexec_fn=preexec_fn, env=env)

    def assertWrote(self, args, content, sent):
        """`sent` is what the writer `args` writes: `content`, a sample image, or the batch."""
        if content is not None:
            self.assertEqual(sent, content, args)
        elif args[0] == "--write-sample":
            self.assertEqual(len(sent), IMAGE_SIZE, args)
        else:
            self.assertEqual(parse_jsonl(sent)[-1]["summary"]["images"], 2, args)

    def leftovers(self):
        return [n for n in os.listdir(self.dir) if ".partial." in n]

    def test_a_failed_write_leaves_the_target_as_it_was(self):
        def small_files():  # a write past 4 KiB fails with EFBIG, as on a full disk
            # SIGXFSZ as a shell leaves it: camhost itself ignores it, or it would die mid-row.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        # A coverage build's camhost writes its profile at exit, under the same limit: into a
        # folder of its own, so that the build's profile files are not cut short.
        env = dict(os.environ, GCOV_PREFIX=self.path("profile"))
        # And a batch whose rows pass the 64 KiB camhost gathers: the write fails mid-batch (one
        # worker, so that rows are still to come).
        for i in range(40):
            write(self.path("many", "m%02d.otp" % i), make_image(serial=b"M%02d" % i))
        many = ["-j1", "--format", "jsonl", "-o", "TARGET", self.path("many")]
        for args, _ in self.writers() + [(many, None)]:
            target = self.path("target")
            write(target, b"kept")
            result = self.run_writer(args, target, "-f", preexec_fn=small_files, env=env)
            self.assertEqual(result.returncode, EXIT_TROUBLE, args)
            self.assertIn("camhost: %s: File too large" % target, result.stderr.decode())
            self.assertEqual(open(target, "rb").read(), b"kept", args)
            self.assertEqual(self.leftovers(), [], args)

    def test_replaced_only_when_forced_and_only_a_regular_file(self):
        for args, content in self.writers():
            # A new file gets the mode the umask gives any new file: not mkstemp's 0600, nor a
            # fixed 0644. One replaced with -f keeps its mode and, as root, its owner and group,
            # as sed -i keeps them: a 0600 file stays unreadable to others, another user's file
            # stays theirs.
            target = self.path("new")
            owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
            for mask, mode, extra in ((0o022, 0o644, ()), (0o022, 0o600, ("-f",)),
                                      (0o077, 0o664, ("-f",))):
                if extra:
                    os.chmod(target, mode)
                    os.chown(target, *owner)
                old_mask = os.umask(mask)
                try:
                    result = self.run_writer(args, target, *extra)
                finally:
                    os.umask(old_mask)
                self.assertIn(result.returncode, (EXIT_ACCEPTED, EXIT_FINDING), result.stderr)
                info = os.stat(target)
                self.assertEqual(stat.S_IMODE(info.st_mode), mode, (args, mask))
                if extra:
                    self.assertEqual((info.st_uid, info.st_gid), owner, args)
                self.assertWrote(args, content, open(target, "rb").read())
            # Its other names (hard links) keep the old bytes, and camhost says so.
            other = self.path("other")
            os.link(target, other)
            before = open(other, "rb").read()
            result = self.run_writer(args, target, "-f")
            self.assertIn("camhost: %s: had 1 other name (a hard link), which keeps the old "
                          "bytes\n" % target, result.stderr.decode(), args)
            self.assertEqual(open(other, "rb").read(), before, args)
            os.remove(other)
            os.remove(target)

            # Through a symbolic link, with -f: the file it leads to is replaced, the link stays.
            real, link = self.path("real"), self.path("link")
            write(real, b"old")
            os.symlink("real", link)
            result = self.run_writer(args, link)
            self.assertIn(link + ": exists", result.stderr.decode(), args)
            self.assertIn(self.run_writer(args, link, "-f").returncode,
                          (EXIT_ACCEPTED, EXIT_FINDING), args)
            self.assertTrue(os.path.islink(link), args)
            self.assertWrote(args, content, open(real, "rb").read())
            os.remove(link)
            os.remove(real)
            self.assertEqual(self.leftovers(), [], args)

    def run_into_pipe(self, args, fifo):
        """camhost writing into the named pipe `fifo`, read here at its other end."""
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # at once, with no writer yet
        process = subprocess.Popen(self.writer_command(args, fifo), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        sent = b""
        try:
            while True:
                select.select([reader], [], [], 0.05)
                try:
                    chunk = os.read(reader, 65536)
                except BlockingIOError:  # the writer is there, its bytes are not
                    continue
                if chunk:
                    sent += chunk
                elif process.poll() is not None:
                    break
                else:
                    time.sleep(0.01)  # no writer yet, or camhost about to exit
        finally:
            os.close(reader)
        _, stderr = process.communicate(timeout=600)
        return process.returncode, stderr, sent

    def test_a_named_pipe_is_written_to_as_a_stream(self):
        for args, content in self.writers():
            # As the shell's > writes it, with or without -f; it stays a pipe.
            fifo = self.path("fifo")
            os.mkfifo(fifo)
            status, stderr, sent = self.run_into_pipe(args, fifo)
            self.assertIn(status, (EXIT_ACCEPTED, EXIT_FINDING), stderr)
            self.assertWrote(args, content, sent)
            self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), args)
            os.remove(fifo)
            self.assertEqual(self.leftovers(), [], args)

    def test_other_kinds_of_file_are_refused_with_their_kind_named(self):
        def socket_at(path):
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(path)
            listener.close()

        kinds = [("a directory", os.mkdir, stat.S_ISDIR), ("a socket", socket_at, stat.S_ISSOCK)]
        for args, _ in self.writers():
            for kind, make, still in kinds:
                target = self.path("other")
                make(target)
                result = self.run_writer(args, target, "-f")
                self.assertEqual(result.returncode, EXIT_TROUBLE, args)
                self.assertIn("camhost: %s: %s; camhost writes to a regular file, a character "
                              "device or a named pipe\n" % (target, kind), result.stderr.decode())
                self.assertTrue(still(os.lstat(target).st_mode), (args, kind))
                (os.rmdir if kind == "a directory" else os.remove)(target)
            self.assertEqual(self.leftovers(), [], args)

    def test_device_nodes_are_written_to_or_refused_never_replaced(self):
        if os.geteuid() != 0:
            self.skipTest("skipped: making device nodes (mknod) takes root")
        for args, _ in self.writers():
            # The numbers of /dev/null: written to, and still that device.
            device = self.path("null")
            os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            result = self.run_writer(args, device, "-f")
            self.assertIn(result.returncode, (EXIT_ACCEPTED, EXIT_FINDING), result.stderr)
            self.assertTrue(stat.S_ISCHR(os.lstat(device).st_mode), args)
            self.assertEqual(os.lstat(device).st_rdev, os.makedev(1, 3), args)
            os.remove(device)
            # A block device (a number for local use, with no driver behind it) holds a file
            # system: refused before it is opened.
            disk = self.path("disk")
            os.mknod(disk, stat.S_IFBLK | 0o600, os.makedev(240, 0))
            result = self.run_writer(args, disk, "-f")
            self.assertEqual(result.returncode, EXIT_TROUBLE, args)
            self.assertIn(disk + ": a block device; camhost writes to", result.stderr.decode())
            self.assertTrue(stat.S_ISBLK(os.lstat(disk).st_mode), args)
            os.remove(disk)
            self.assertEqual(self.leftovers(), [], args)

    def test_dash_and_dev_stdout_are_stdout(self):
        for target in ("-", "/dev/stdout"):
            for args, content in self.writers():
                result = self.run_writer(args, target)
                self.assertIn(result.returncode, (EXIT_ACCEPTED, EXIT_FINDING), result.stderr)
                self.assertWrote(args, content, result.stdout)
                if args[0] != "--format":  # the line saying so is not mixed into the image
                    self.assertIn("camhost: wrote %s: " % target, result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("-")))
        # stdout redirected to a file: /dev/stdout is that stream (no -f, nothing replaced),
        # written where stdout stands in the file.
        for args, content in self.writers():
            sink = self.path("stdout-file")
            write(sink, b"HEAD")
            before = os.stat(sink).st_ino
            with open(sink, "ab") as stdout:
                result = subprocess.run(self.writer_command(args, "/dev/stdout"), cwd=self.dir,
                                        stdout=stdout, stderr=subprocess.PIPE, timeout=600)
            self.assertIn(result.returncode, (EXIT_ACCEPTED, EXIT_FINDING), result.stderr)
            self.assertEqual(os.stat(sink).st_ino, before, args)
            sent = open(sink, "rb").read()
            self.assertEqual(sent[:4], b"HEAD", args)
            self.assertWrote(args, content, sent[4:])
            os.remove(sink)
            self.assertEqual(self.leftovers(), [], args)


class WriteErrors(Scratch):
    """Every write camhost makes, to stdout or to a file, is checked in every mode: the message
    names the file and the reason, and the exit status is 2."""

    def setUp(self):
        super().setUp()
        write(self.path("in", "a.otp"), make_image(serial=b"A"))
        write(self.path("in", "b.otp"), make_image(serial=b"B"))
        write(self.path("corrupt.otp"), CORRUPT)

    def modes(self):
        """The arguments of each mode that writes to stdout."""
        image, inputs = self.path("corrupt.otp"), self.path("in")
        return [[image], ["--json", image], ["--formats"], ["--formats", "--json"],
                ["--version"], ["--help"], [inputs], ["--format", "jsonl", inputs],
                ["-o", "-", "--format", "csv", inputs],
                # The file is written; the line saying so is not.
                ["--write-sample", self.path("new.otp")],
                ["--fix-checksum", image, self.path("fixed.otp")]]

    @unittest.skipUnless(os.path.exists("/dev/full"), "skipped: no /dev/full")
    def test_a_full_stdout_in_every_mode(self):
        for args in self.modes():
            with open("/dev/full", "wb") as full:
                result = subprocess.run(camhost_command() + args, stdout=full,
                                        stderr=subprocess.PIPE, timeout=600)
            self.assertEqual(result.returncode, EXIT_TROUBLE, args)
            self.assertTrue(result.stderr.decode().endswith(
                "camhost: stdout: No space left on device\n"), (args, result.stderr[-300:]))
            for name in ("new.otp", "fixed.otp"):
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))

    def test_a_non_blocking_stdout_is_waited_for(self):
        # A pipe that the caller made non-blocking, smaller than the image: once it is full,
        # camhost waits for the reader instead of failing with EAGAIN.
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
        os.set_blocking(writer, False)
        process = subprocess.Popen(camhost_command() + ["--write-sample", "-"], stdout=writer,
                                   stderr=subprocess.PIPE)
        os.close(writer)
        deadline = time.monotonic() + 600
        while (struct.unpack("i", fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4))[0] < 4096
               and process.poll() is None and time.monotonic() < deadline):
            time.sleep(0.01)
        with os.fdopen(reader, "rb") as pipe:
            sent = pipe.read()
        _, stderr = process.communicate(timeout=600)
        self.assertEqual((process.returncode, len(sent)), (EXIT_ACCEPTED, IMAGE_SIZE), stderr)

    @unittest.skipUnless(os.path.exists("/dev/full"), "skipped: no /dev/full")
    def test_a_full_device_as_the_file(self):
        for args in (["--format", "jsonl", "-o", "/dev/full", self.path("in")],
                     ["--write-sample", "/dev/full"],
                     ["--fix-checksum", self.path("corrupt.otp"), "/dev/full"]):
            result = run(*args)
            self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""), args)
            self.assertIn("camhost: /dev/full: No space left on device\n", result.stderr.decode())

    def test_a_full_file_system(self):
        if os.geteuid() != 0:
            self.skipTest("skipped: mounting a small tmpfs takes root")
        full = tempfile.mkdtemp(prefix="camhost_full.")  # outside the scratch folder, which
        self.addCleanup(os.rmdir, full)                 # goes before the cleanups run
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("skipped: cannot mount a tmpfs here: " + mounted.stdout.decode())
        self.addCleanup(subprocess.run, ["umount", full])
        write(os.path.join(full, "filler"), b"\0" * 40 * 1024)  # 24 KiB left: no image fits
        for i in range(18):  # 20 jsonl rows of about 2 KiB do not fit either
            write(self.path("in", "c%02d.otp" % i), make_image(serial=b"C%02d" % i))

        # Over a file (with -f) and as a new one: the target as it was, no temporary left.
        target = os.path.join(full, "target")
        for args in (["--format", "jsonl", "-o", target, self.path("in")],
                     ["--write-sample", target],
                     ["--fix-checksum", self.path("corrupt.otp"), target]):
            for existing in (b"kept", None):
                if existing is not None:
                    write(target, existing)
                result = run("-f", *args)
                self.assertEqual(result.returncode, EXIT_TROUBLE, args)
                self.assertIn("camhost: %s: No space left on device\n" % target,
                              result.stderr.decode())
                if existing is not None:
                    self.assertEqual(open(target, "rb").read(), existing, args)
                    os.remove(target)
                self.assertEqual(os.listdir(full), ["filler"], args)

        # stdout on it: the rows already out stay.
        with open(os.path.join(full, "stdout"), "wb") as out:
            result = subprocess.run(camhost_command() + ["--format", "jsonl", self.path("in")],
                                    stdout=out, stderr=subprocess.PIPE, timeout=600)
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertEqual(result.stderr.decode(), "camhost: stdout: No space left on device\n")
        kept = open(os.path.join(full, "stdout"), "rb").read()
        self.assertTrue(kept.startswith(b'{"plugin": '), kept[:100])

    def run_closed(self, args, closed):
        """camhost with the standard descriptors in `closed` (0, 1, 2) closed, as >&- does."""
        redirections = " ".join("%d>&-" % fd for fd in closed)
        return subprocess.run(["sh", "-c", 'exec "$@" ' + redirections, "sh"] +
                              camhost_command() + args, cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)

    @unittest.skipIf(os.environ.get("CAMHOST_EMULATOR"),
                     "skipped: the emulator opens files of its own before camhost starts")
    def test_closed_standard_descriptors(self):
        # stdout closed: writing to it fails, as it would for any program; no file camhost
        # opens (a worker's pipe, the image) takes its place.
        for args in (["--json", self.path("corrupt.otp")], [self.path("in")]):
            result = self.run_closed(args, [1])
            self.assertEqual(result.returncode, EXIT_TROUBLE, args)
            self.assertEqual(result.stderr.decode(), "camhost: stdout: Bad file descriptor\n")
        # stderr closed: the summary meant for it does not end up in the output file.
        out = self.path("out.csv")
        for closed in ([2], [0, 1, 2]):
            result = self.run_closed(["--format", "csv", "-o", out, self.path("in")], closed)
            self.assertEqual(result.returncode, EXIT_ACCEPTED, closed)
            rows = list(csv.DictReader(open(out, newline="")))
            self.assertEqual([row["verdict"] for row in rows], ["accepted"] * 2, closed)
            self.assertNotIn(b"camhost:", open(out, "rb").read())
            os.remove(out)


def many_images(root, count):
    for i in range(count):
        write(os.path.join(root, "%02d" % (i // 500), "m%05d.otp" % i), VALID)


class Interrupt(Scratch):
    def test_ctrl_c_stops_with_130_and_leaves_no_complete_looking_file(self):
        many_images(self.path("in"), 4000)
        out = self.path("out.jsonl")
        process = subprocess.Popen(
            camhost_command() + ["-j", "1", "--format", "jsonl", "-o", out, self.path("in")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Until the first results reach the partial file.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            partial = [n for n in os.listdir(self.dir) if n.startswith("out.jsonl.partial.")]
            if partial and os.path.getsize(self.path(partial[0])) > 0:
                break
            time.sleep(0.002)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=120)
        self.assertEqual(process.returncode, EXIT_INTERRUPTED, stderr)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(len(partial), 1)
        self.assertIn("interrupted; the results so far are in " + self.path(partial[0]),
                      stderr.decode())
        records = parse_jsonl(open(self.path(partial[0]), "rb").read())
        summary = records[-1]["summary"]
        self.assertTrue(summary["interrupted"])
        self.assertEqual(summary["exitStatus"], EXIT_INTERRUPTED)
        self.assertEqual(summary["reported"], len(records) - 1)
        self.assertLess(summary["reported"], 4000)


class Progress(Scratch):
    def test_progress_only_on_a_terminal(self):
        many_images(self.path("in"), 600)
        # More bad inputs than images: those the walk found count as done from the first line.
        os.makedirs(self.path("in", "pipes"))
        for i in range(700):
            os.mkfifo(self.path("in", "pipes", "p%03d" % i))
        quiet = run("-j", "1", "--format", "csv", self.path("in"))
        self.assertNotIn(b"\r", quiet.stderr)
        self.assertTrue(without_provenance(quiet.stderr).startswith(
            b"camhost: 1300 images: 600 accepted"), quiet.stderr)

        master, slave = pty.openpty()
        process = subprocess.Popen(camhost_command() + ["-j", "1", "--format", "csv",
                                                        self.path("in")],
                                   stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 120)
            try:
                chunk = os.read(master, 4096) if ready else b""
            except OSError:  # the terminal's other end is closed
                chunk = b""
            if not chunk:
                break
            seen += chunk
        os.close(master)
        self.assertEqual(process.wait(timeout=120), EXIT_TROUBLE)
        # (What each line says when is held by progress_test.)
        first = re.match(r"\r\x1b\[Kcamhost: (\d+)/1300 images", seen.decode())
        self.assertTrue(first, seen[:200])
        self.assertGreaterEqual(int(first.group(1)), 700)
        # The line erased before the summary, which starts at the left margin.
        self.assertIn(b"\r\x1b[Kcamhost: camhost ", seen)


class SingleImageJson(Scratch):
    """--json for one image: the facts the tool read and the plug-in answered, and its records."""

    def json_of(self, *args, status=EXIT_ACCEPTED):
        result = run("--json", *args)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stderr, b"")  # everything is in the object
        return json.loads(result.stdout)

    def test_facts_and_records_of_an_accepted_image(self):
        image = self.path("valid.otp")
        write(image, VALID)
        facts = self.json_of(image)
        self.assertEqual(facts["image"], {"source": image, "builtIn": False, "size": IMAGE_SIZE,
                                          "setOtpStatus": 0, "otpFlag": 1})
        self.assertEqual((facts["result"], facts["moduleId"], facts["vendorId"]),
                         ("accepted", 0x4E, 0x07))
        # 0x006A = 106, as worked out beside make_image.
        self.assertEqual(facts["checksum"], {"stored": 106, "computed": 106, "equal": True,
                                             "tested": True})
        self.assertEqual(facts["verdict"], {"code": 0, "text": "accepted", "accepted": True,
                                            "firstCode": 0, "retried": False})
        serial = b"TEST-SERIAL-0001".ljust(SERIAL_LENGTH, b"\0")
        self.assertEqual(facts["serialNumber"], {"status": 0, "length": 30, "hex": serial.hex(),
                                                 "text": "TEST-SERIAL-0001", "printable": True})
        self.assertEqual(facts["fuseid"], serial.hex())
        self.assertEqual(facts["whiteBalance"], [0x0102, 0x0304, 0x0506])
        self.assertEqual(facts["debugInfo"]["header"], "0000004e07")
        self.assertEqual(facts["sensor"], {"name": "K402MBQNV_SUNNY", "index": 0,
                                           "indexAfterVerdict": 0, "type": 3, "maker": "SUNNY"})
        self.assertEqual(facts["otpLength"], {"total": IMAGE_SIZE, "type0": IMAGE_SIZE,
                                              "type4": 0})
        flash = facts["flashSetting"]
        self.assertEqual(flash["hex"],
                         "60007d0160000000c80000007401000005000000e800000080000000b8000000")
        self.assertEqual(flash["words"][0], 0x017D0060)  # 60 00 7D 01 read little-endian

        # The build-id word of the file (as --version reads it) is the one its records carry.
        plugin = facts["plugin"]
        self.assertTrue(os.path.isfile(plugin["path"]), plugin)
        version = run("--version", "--plugin", plugin["path"]).stdout.decode()
        self.assertIn("build-id word 0x%08X" % plugin["buildIdWord"], version)
        self.assertEqual(plugin["recordBuildIdWord"], plugin["buildIdWord"])

        # Constructor, SetSensorIndex, checksum SUCC, GetSensorType, destructor, in this order.
        records = facts["records"]
        self.assertEqual([(r["level"], r["tag"]) for r in records],
                         [(3, "CK402MBQNV_Spec"), (4, "CK402MBQNV_Spec"), (4, "CK402MBQNV_Spec"),
                          (4, "SensorSpec"), (3, "CK402MBQNV_Spec")])
        self.assertEqual((records[0]["domain"], records[3]["domain"]), (0xD002BA0, 0xD002BA0))
        self.assertIn("OTP checksum SUCC\n", records[2]["text"])
        self.assertIn("~K402MBQNV_Spec", records[4]["text"])

    def test_a_rejected_image(self):
        image = self.path("corrupt.otp")
        write(image, CORRUPT)
        facts = self.json_of(image, status=EXIT_FINDING)
        self.assertEqual(facts["result"], "rejected")
        self.assertEqual(facts["verdict"], {"code": 4, "text": "rejected: checksum failure",
                                            "accepted": False, "firstCode": -1, "retried": True})
        self.assertFalse(facts["checksum"]["equal"])
        self.assertEqual(facts["sensor"]["indexAfterVerdict"], -1)

    def test_what_the_user_typed_comes_back_unchanged(self):
        # Quote, backslash, tab and a control byte in the name; "_LG" makes it 5.
        name = "a\"b\\c\td\x01_LG"
        facts = self.json_of("--sensor-name", name)
        self.assertEqual((facts["sensor"]["name"], facts["sensor"]["type"]), (name, 5))
        # The record's text carries the name as the plug-in printed it.
        self.assertTrue(any("sensorName:%s, moduleType:5" % name in r["text"]
                            for r in facts["records"]), facts["records"])


class Help(Scratch):
    """--help as a reader uses it: every example in it runs as shown."""

    def help_text(self):
        result = run("--help")
        self.assertEqual((result.returncode, result.stderr), (EXIT_ACCEPTED, b""))
        self.assertEqual((result.stdout[-2:], result.stdout.count(b"\0")), (b".\n", 0))
        return result.stdout.decode()

    def test_every_example_runs_as_shown(self):
        text = self.help_text()
        examples = [line.strip() for line in text.splitlines()
                    if line.startswith(" " * 20) and line.strip().startswith("camhost ")]
        self.assertGreaterEqual(len(examples), 10, text)
        # Each option the help explains has an example.
        explained = re.findall(r"^ {2}(?:(-\w), )?(--[a-z-]+)", text, re.M)
        self.assertEqual([long for short, long in explained if long != "--help" and not any(
            re.search(r" (%s)[ =]" % "|".join(filter(None, (short, long))), e + " ")
            for e in examples)], [])

        # The reader's files: an image, one to repair, a folder of images, the build tree's
        # plug-in; and camhost on PATH.
        plugin = default_plugin()
        plugin_name = os.path.basename(plugin)
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "camhost"), "w") as wrapper:
            wrapper.write('#!/bin/sh\nexec %s "$@"\n' % " ".join(camhost_command()))
        os.chmod(os.path.join(bin_dir, "camhost"), 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.path.dirname(sys.executable) +
                   os.pathsep + os.environ.get("PATH", ""))
        for number, example in enumerate(examples):
            home = self.path("example%d" % number)
            write(os.path.join(home, "my_module.otp"), VALID)
            write(os.path.join(home, "edited.otp"), CORRUPT)
            write(os.path.join(home, "incoming", "a.otp"), make_image(serial=b"A"))
            write(os.path.join(home, "incoming", "b.otp"), make_image(serial=b"B"))
            os.makedirs(os.path.join(home, "build", "default"))
            os.symlink(plugin, os.path.join(home, "build", "default", plugin_name))
            result = subprocess.run(["sh", "-c", example], cwd=home, env=env, timeout=600,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if b"camhost was built without" in result.stderr and "--register" in example:
                continue  # a build without the database libraries (a cross build, say)
            self.assertEqual(result.returncode, EXIT_ACCEPTED, (example, result.stderr))


class Formats(Scratch):
    """--formats against the library's own records: each record's dictionary offset names
    the very format the library passed, and the build-id word is the records' own."""

    def test_every_record_format_is_in_the_dictionary_at_its_offset(self):
        result = run("--formats", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        dictionary = json.loads(result.stdout)
        formats = {f["offset"]: f["format"] for f in dictionary["formats"]}
        offsets = [f["offset"] for f in dictionary["formats"]]
        self.assertEqual(offsets, sorted(offsets))
        self.assertTrue(all(f.startswith("T:%{public}u ") for f in formats.values()))

        write(self.path("valid.otp"), VALID)
        write(self.path("corrupt.otp"), CORRUPT)
        write(self.path("module41.otp"), MODULE_41)
        seen = set()
        for args in (["valid.otp"], ["corrupt.otp"], ["module41.otp"],
                     ["--sensor-name", "plain", "valid.otp"]):
            single = json.loads(run("--json", *args, cwd=self.dir).stdout)
            self.assertEqual(single["plugin"]["recordBuildIdWord"], dictionary["buildIdWord"])
            for record in single["records"]:
                self.assertEqual(formats.get(record["formatOffset"]), record["format"], record)
                seen.add(record["formatOffset"])
        self.assertGreaterEqual(len(seen), 8)

        text = run("--formats").stdout.decode().splitlines()
        self.assertEqual(text[1], "build-id word 0x%08X, %d formats" %
                         (dictionary["buildIdWord"], len(formats)))
        first = dictionary["formats"][0]
        self.assertEqual(text[2], "0x%04X  %s" % (first["offset"],
                                                  first["format"].replace("\n", "\\n")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
