#!/usr/bin/env python3
"""camhost's register end to end, against real databases: SQLite files made here, and the
throwaway PostgreSQL cluster that the CTest fixture starts (tests/camhost/pg_cluster.sh).

    camhost_register_test.py [TestClass ...]
CAMHOST and CAMHOST_EMULATOR as for camhost_batch_test.py; CAMHOST_PG_DIR: the cluster's folder
(its env file, or its skip file saying why there is no server).
"""
import csv
import hashlib
import os
import resource
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import unittest

from camhost_batch_test import (CORRUPT, EXIT_ACCEPTED, EXIT_FINDING, EXIT_TROUBLE, Scratch,
                                camhost_command, csv_rows, make_image, parse_jsonl, run, write)
from camhost_signal_test import wait_until

BUILT_WITHOUT = b"was built without"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def postgresql_cluster():
    """The fixture's cluster as a dict of its env file; None and the reason when there is none."""
    folder = os.environ.get("CAMHOST_PG_DIR", "")
    if not folder:
        return None, "CAMHOST_PG_DIR is not set (the tests are run by CTest, which sets it)"
    if os.path.exists(os.path.join(folder, "skip")):
        with open(os.path.join(folder, "skip")) as f:
            return None, f.read().strip()
    env = {}
    with open(os.path.join(folder, "env")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            env[key] = value
    return env, None


def psql(cluster, database, sql):
    """Runs SQL as the cluster's superuser over its socket; the output rows, '|'-separated."""
    result = subprocess.run(
        [os.path.join(cluster["PG_BIN"], "psql"), "-h", cluster["PGHOST"], "-p",
         cluster["PGPORT"], "-U", cluster["PGUSER"], "-d", database, "-X", "-A", "-t", "-q",
         "-v", "ON_ERROR_STOP=1", "-c", sql],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return [line.split("|") for line in result.stdout.decode().splitlines()]


class Backend:
    """One kind of register; `target()` gives a fresh, empty one."""

    def __init__(self, test):
        self.test = test


class SqliteBackend(Backend):
    name = "SQLite"

    def target(self):
        self.count = getattr(self, "count", 0) + 1
        return self.test.path("register-%d.db" % self.count)

    def first_sightings(self, target):
        with sqlite3.connect(target) as db:
            return db.execute("SELECT count(*) FROM serials").fetchone()[0]

    def made(self, target):
        return os.path.exists(target)


class PostgresqlBackend(Backend):
    name = "PostgreSQL"
    created = 0

    def target(self):
        cluster = self.test.cluster
        PostgresqlBackend.created += 1
        database = "t%d_%d" % (os.getpid(), PostgresqlBackend.created)
        psql(cluster, "postgres", "CREATE DATABASE %s OWNER camhost" % database)
        return cluster["CAMHOST_PG_URL"].rsplit("/", 1)[0] + "/" + database

    def first_sightings(self, target):
        rows = psql(self.test.cluster, target.rsplit("/", 1)[1], "SELECT count(*) FROM serials")
        return int(rows[0][0])

    def made(self, target):
        rows = psql(self.test.cluster, target.rsplit("/", 1)[1],
                    "SELECT to_regclass('register_schema') IS NOT NULL")
        return rows[0][0] == "t"


class RegisterTest(Scratch):
    """A test for each backend: the subclasses name it in BACKEND."""

    BACKEND = SqliteBackend

    def setUp(self):
        super().setUp()
        self.cluster = None
        if self.BACKEND is PostgresqlBackend:
            self.cluster, reason = postgresql_cluster()
            if self.cluster is None:
                self.skipTest("no PostgreSQL cluster: " + reason)
        self.backend = self.BACKEND(self)
        probe = run("--register", self.backend.target(), "--lot", "probe", "--format", "csv",
                    self.image("probe.otp", make_image(serial=b"PROBE")))
        if BUILT_WITHOUT in probe.stderr:
            self.skipTest("camhost " + probe.stderr.decode().strip().split("camhost: ")[-1])

    def image(self, name, data):
        path = self.path("in", name)
        write(path, data)
        return path

    def register(self, target, lot, *args, station="station-1", fmt="csv"):
        return run("--register", target, "--lot", lot, "--station", station, "--format", fmt,
                   *args)


class Registration:
    """Every judged image recorded; a serial number of another image is a duplicate across
    lots, the same image again a re-check; --lookup and --export read it back."""

    def test_first_recheck_and_duplicate_across_lots(self):
        target = self.backend.target()
        first = self.image("a/first.otp", make_image(serial=b"SN-1"))
        other = self.image("a/other.otp", make_image(serial=b"SN-2"))
        lot1 = self.register(target, "L1", first, other)
        self.assertEqual(lot1.returncode, EXIT_ACCEPTED, lot1.stderr)
        rows = csv_rows(lot1.stdout)
        self.assertEqual([row["register"] for row in rows], ["first", "first"])
        self.assertEqual(rows[0]["first_lot"], "")

        # Another day, another station: the same image once more, and a new image that carries
        # SN-1 too (a broken checksum on top, so that both findings show).
        again = self.image("b/again.otp", make_image(serial=b"SN-1"))
        twin = self.image("b/twin.otp", make_image(serial=b"SN-1", checksum=0x1234))
        lot2 = self.register(target, "L2", again, twin, station="station-2", fmt="jsonl")
        self.assertEqual(lot2.returncode, EXIT_FINDING, lot2.stderr)
        records = parse_jsonl(lot2.stdout)
        recheck, duplicate = records[0]["register"], records[1]["register"]
        self.assertEqual(recheck["status"], "re-check")
        self.assertEqual(duplicate["status"], "duplicate")
        self.assertEqual((duplicate["first"]["lot"], duplicate["first"]["station"]),
                         ("L1", "station-1"))
        self.assertEqual(duplicate["first"]["sha256"], sha256(make_image(serial=b"SN-1")))
        summary = records[-1]["summary"]
        self.assertEqual(summary["register"]["first"], 0)
        self.assertEqual(summary["register"]["recheck"], 1)
        self.assertEqual(summary["register"]["duplicate"], 1)
        self.assertIsNone(summary["register"]["error"])
        self.assertEqual((summary["provenance"]["lot"], summary["provenance"]["station"]),
                         ("L2", "station-2"))

        # The text table says it on the duplicate's row; the summary counts it.
        text = self.register(target, "L3", twin, fmt="text")
        self.assertEqual(text.returncode, EXIT_FINDING)
        row = text.stdout.decode().splitlines()[1]
        self.assertIn('first registered for another image: lot "L1", station "station-1", ',
                      row)
        self.assertIn("1 duplicate", text.stderr.decode())

        # Every registration of SN-1, oldest first: lot, station, verdict, status and hash.
        lookup = run("--register", target, "--lookup", "SN-1")
        self.assertEqual(lookup.returncode, EXIT_ACCEPTED, lookup.stderr)
        lines = lookup.stdout.decode().splitlines()
        self.assertEqual(len(lines), 4)
        self.assertIn('lot "L1"  station "station-1"  accepted  first  sha256 ' +
                      sha256(make_image(serial=b"SN-1")), lines[0])
        self.assertIn('lot "L2"  station "station-2"  accepted  re-check', lines[1])
        self.assertIn('lot "L2"  station "station-2"  rejected  duplicate  sha256 ' +
                      sha256(make_image(serial=b"SN-1", checksum=0x1234)), lines[2])
        missing = run("--register", target, "--lookup", "SN-404")
        self.assertEqual(missing.returncode, EXIT_FINDING)
        self.assertEqual(missing.stdout, b"")
        self.assertIn(b'"SN-404" is not in the register', missing.stderr)

        # The export: every registration, each field parsed back.
        export = run("--register", target, "--export", "-o", self.path("register.csv"))
        self.assertEqual(export.returncode, EXIT_ACCEPTED, export.stderr)
        with open(self.path("register.csv"), newline="") as f:
            exported = list(csv.DictReader(f))
        self.assertEqual(len(exported), 5)
        self.assertEqual(exported[0]["path"], first)
        self.assertEqual(exported[0]["serial_hex"], b"SN-1".hex() + "00" * 26)
        self.assertEqual(exported[0]["fuse_id"], exported[0]["serial_hex"])
        self.assertEqual(exported[0]["sha256"], sha256(make_image(serial=b"SN-1")))
        self.assertRegex(exported[0]["registered_at"],
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
        self.assertRegex(exported[0]["build_id_word"], r"^0x[0-9A-F]{8}$")
        self.assertEqual([row["register"] for row in exported],
                         ["first", "first", "re-check", "duplicate", "duplicate"])
        self.assertEqual(self.backend.first_sightings(target), 2)

    def test_a_serial_new_to_the_register_twice_in_one_lot(self):
        # The first sighting is the lot's own: a copy of that image re-checks it, another
        # image with its serial is a duplicate of it.
        target = self.backend.target()
        first = self.image("first.otp", make_image(serial=b"SN-9"))
        copy = self.image("copy.otp", make_image(serial=b"SN-9"))
        twin = self.image("twin.otp", make_image(serial=b"SN-9", vendor_id=0x09))
        lot = self.register(target, "L7", first, copy, twin, fmt="jsonl")
        records = parse_jsonl(lot.stdout)
        self.assertEqual([record["register"]["status"] for record in records[:3]],
                         ["first", "re-check", "duplicate"])
        for record in records[1:3]:
            seen = record["register"]["first"]
            self.assertEqual((seen["lot"], seen["station"], seen["sha256"]),
                             ("L7", "station-1", sha256(make_image(serial=b"SN-9"))))
        self.assertEqual(self.backend.first_sightings(target), 1)

    def test_bad_inputs_are_not_registered_and_only_problems_shows_what_needs_attention(self):
        target = self.backend.target()
        good = self.image("good.otp", make_image(serial=b"OK-1"))
        self.register(target, "L1", self.image("old.otp", make_image(serial=b"SEEN")))
        seen = self.image("seen.otp", make_image(serial=b"SEEN", vendor_id=0x09))
        short = self.image("short.otp", b"\0" * 100)
        corrupt = self.image("corrupt.otp", CORRUPT)
        result = self.register(target, "L2", "--only-problems", good, seen, short, corrupt)
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        rows = csv_rows(result.stdout)
        self.assertEqual([row["path"] for row in rows], [seen, short, corrupt])
        self.assertEqual([row["register"] for row in rows], ["duplicate", "", "first"])
        self.assertIn("4 images: 2 accepted", result.stderr.decode())
        self.assertIn("3 images registered", result.stderr.decode())

    def test_a_batch_that_stops_before_its_first_row_makes_no_register(self):
        # The database is reached as the batch starts, the register made only once it runs.
        target = self.backend.target()
        write(self.path("out.csv"), b"the factory's own file\n")
        result = self.register(target, "L1", "-o", self.path("out.csv"),
                               self.image("a.otp", make_image()))
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertFalse(self.backend.made(target))

    def test_a_register_of_a_newer_camhost_is_left_alone(self):
        target = self.backend.target()
        self.assertEqual(self.register(target, "L1", self.image("a.otp", make_image())).returncode,
                         EXIT_ACCEPTED)
        if self.BACKEND is SqliteBackend:
            with sqlite3.connect(target) as db:
                db.execute("PRAGMA user_version = 99")
        else:
            psql(self.cluster, target.rsplit("/", 1)[1], "UPDATE register_schema SET version = 99")
        result = run("--register", target, "--lookup", "x")
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertIn(b"a register of schema version 99, newer than this camhost's 1", result.stderr)


class SqliteRegistration(Registration, RegisterTest):
    BACKEND = SqliteBackend

    def test_files_that_are_no_register(self):
        image = self.image("a.otp", make_image())
        with sqlite3.connect(self.path("other.db")) as db:
            db.execute("CREATE TABLE t (x)")
        write(self.path("text.db"), b"not a database, and never to be overwritten\n" * 100)
        os.mkfifo(self.path("fifo.db"))
        cases = [
            ("other.db", b"an SQLite file that is not a camhost register"),
            ("text.db", b"file is not a database"),
            ("fifo.db", b"not a regular file"),
        ]
        for name, reason in cases:
            before = open(self.path(name), "rb").read() if name != "fifo.db" else None
            result = self.register(self.path(name), "L1", image)
            self.assertEqual(result.returncode, EXIT_TROUBLE, name)
            self.assertIn(reason, result.stderr, name)
            self.assertIn(b"was not updated", result.stderr, name)
            self.assertEqual(csv_rows(result.stdout)[0]["register"], "not registered")
            if before is not None:
                self.assertEqual(open(self.path(name), "rb").read(), before, name)

    def test_schema_and_modes(self):
        target = self.backend.target()
        self.register(target, "L1", self.image("a.otp", make_image()),
                      self.image("b.otp", make_image(serial=b"SN-B")))
        # Once camhost has ended, the register is its one file: a copy of it alone (as a
        # factory backs it up) holds every registration.
        self.assertFalse(os.path.exists(target + "-wal"))
        shutil.copy(target, self.path("copy.db"))
        with sqlite3.connect(self.path("copy.db")) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM registrations").fetchone()[0], 2)
        with sqlite3.connect(target) as db:
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], 1)
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "wal")


class PostgresqlRegistration(Registration, RegisterTest):
    BACKEND = PostgresqlBackend

    def test_the_password_is_never_printed(self):
        password = self.cluster["CAMHOST_PG_PASSWORD"]
        target = self.backend.target()
        wrong_password = target.replace(password, password + "x")
        wrong_database = target.rsplit("/", 1)[0] + "/no_such_database"
        query_password = target.replace(":" + password + "@", "@") + "?password=" + password
        image = self.image("a.otp", make_image())
        cases = [
            (target, EXIT_ACCEPTED, None),
            (query_password, EXIT_ACCEPTED, None),
            (wrong_password, EXIT_TROUBLE, b"password authentication failed"),
            (wrong_database, EXIT_TROUBLE, b"no_such_database"),
        ]
        for url, status, reason in cases:
            for args in (["--lot", "L1", "--format", "jsonl", image], ["--lookup", "x"],
                         ["--export"]):
                result = run("--register", url, *args)
                output = result.stdout + result.stderr
                self.assertNotIn(password.encode(), output, url)
                if reason is not None:
                    self.assertEqual(result.returncode, status, output)
                    self.assertIn(reason, output)
                    self.assertIn(b"***", output)


class Race:
    """Stations racing on one serial number: the database lets exactly one be first."""

    STATIONS = 8

    def race(self, images):
        target = self.backend.target()
        processes = [subprocess.Popen(
            camhost_command() + ["--register", target, "--lot", "L%d" % i, "--station",
                                 "station-%d" % i, "--format", "csv", "-j", "1", path],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE) for i, path in enumerate(images)]
        statuses = []
        for process in processes:
            out, err = process.communicate(timeout=120)
            self.assertNotIn(b"not updated", err, err)
            statuses.append(csv_rows(out)[0]["register"])
        return target, statuses

    def test_one_first(self):
        # Each station its own image of one serial number: one first, the rest duplicates.
        images = [self.image("other-%d.otp" % i, make_image(serial=b"RACE", vendor_id=i))
                  for i in range(self.STATIONS)]
        target, statuses = self.race(images)
        self.assertEqual(sorted(statuses), ["duplicate"] * (self.STATIONS - 1) + ["first"])
        self.assertEqual(self.backend.first_sightings(target), 1)
        # Every station the same image: one first, the rest re-checks.
        same = self.image("same.otp", make_image(serial=b"RACE-SAME"))
        _, statuses = self.race([same] * self.STATIONS)
        self.assertEqual(sorted(statuses), ["first"] + ["re-check"] * (self.STATIONS - 1))


class SqliteRace(Race, RegisterTest):
    BACKEND = SqliteBackend


class PostgresqlRace(Race, RegisterTest):
    BACKEND = PostgresqlBackend


class Faults(RegisterTest):
    """A register that cannot be opened, written or reached: the batch's rows whole, exit 2,
    a line saying why, and no image half registered."""

    def assert_not_updated(self, result, reason, images):
        self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        rows = csv_rows(result.stdout)
        self.assertEqual(len(rows), images)
        self.assertIn(b"was not updated", result.stderr)
        self.assertIn(reason, result.stderr)
        return rows


class SqliteFaults(Faults):
    BACKEND = SqliteBackend

    def test_locked(self):
        target = self.backend.target()
        holder = subprocess.Popen(
            [sys.executable, "-c", "import sqlite3, sys, time\n"
             "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
             "db.execute('BEGIN EXCLUSIVE'); print('locked', flush=True); time.sleep(60)",
             target], stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"locked\n")
            result = self.register(target, "L1", self.image("a.otp", make_image()))
        finally:
            holder.kill()
            holder.wait()
            holder.stdout.close()
        rows = self.assert_not_updated(result, b"database is locked", 1)
        self.assertEqual(rows[0]["register"], "not registered")

    def test_disk_full_midway_leaves_every_image_whole(self):
        # A file-size limit stands in for a full disk: the register grows past it midway. A
        # broken build's hold keeps the later images back until the earlier ones are stored,
        # so that one commit is done before the limit strikes, however the images are grouped.
        # (Imported here: a camhost built without tests has no broken build beside it.)
        from camhost_hostile_test import HOSTILE, hostile_env

        target = self.backend.target()
        early = 20
        images = []
        for i in range(400):
            serial = (b"FULL-B%04d" if i >= early else b"FULL-A%04d") % i
            images.append(self.image("d/%04d.otp" % i, make_image(serial=serial)))
        limit = 96 * 1024  # less than the 400 images' rows take
        gate = self.path("gate")

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        def registered_so_far():
            try:
                with sqlite3.connect("file:%s?mode=ro" % target, uri=True) as db:
                    return db.execute("SELECT count(*) FROM registrations").fetchone()[0]
            except sqlite3.Error:  # not made yet
                return 0

        # A coverage build's profile, under the same limit, goes to a folder of its own.
        env = dict(hostile_env("hold", serial="FULL-B"), CAM_HOSTILE_GATE=gate,
                   GCOV_PREFIX=self.path("profile"))
        batch = subprocess.Popen(
            camhost_command() + ["--plugin", HOSTILE, "--timeout", "600", "--register", target,
                                 "--lot", "L1", "--format", "csv", "-j", "1",
                                 self.path("in", "d")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limited, env=env)
        try:
            # A camhost that ended early is not waited for: the rows below say what it did.
            wait_until(lambda: batch.poll() is not None or registered_so_far() > 0,
                       "the early images registered")
        finally:
            write(gate, b"")
            out, err = batch.communicate(timeout=300)
        result = subprocess.CompletedProcess(batch.args, batch.returncode, out, err)
        rows = self.assert_not_updated(result, b"", len(images))
        said = [row["register"] for row in rows]
        registered = said.count("first")
        self.assertTrue(0 < registered < len(images), said)
        self.assertEqual(said, ["first"] * registered + ["not registered"] * (400 - registered))
        with sqlite3.connect(target) as db:
            stored = [row[0] for row in db.execute("SELECT path FROM registrations ORDER BY id")]
            self.assertEqual(db.execute("SELECT count(*) FROM serials").fetchone()[0],
                             len(stored))
        # Exactly the images whose rows say so.
        self.assertEqual(stored, [image.encode() for image in images[:registered]])

    def test_read_only(self):
        target = self.backend.target()
        self.register(target, "L1", self.image("a.otp", make_image()))
        os.chmod(target, 0o444)
        os.chmod(self.dir, 0o555)
        try:
            as_nobody = None
            if os.geteuid() == 0:  # root writes anything: the run is nobody's
                as_nobody = lambda: (os.setgid(65534), os.setuid(65534))
                os.chmod(self.path("in"), 0o755)
            result = subprocess.run(
                camhost_command() + ["--register", target, "--lot", "L2", "--format", "csv",
                                     self.image("b.otp", make_image(serial=b"RO"))],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=as_nobody,
                timeout=120)
        finally:
            os.chmod(self.dir, 0o755)
        if os.geteuid() == 0 and b"Permission denied" in result.stderr and not result.stdout:
            self.skipTest("nobody cannot run camhost from this build tree")
        self.assert_not_updated(result, target.encode(), 1)


class PostgresqlFaults(Faults):
    BACKEND = PostgresqlBackend

    def test_server_unreachable(self):
        # A port nothing listens on: the server is down.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        target = "postgresql://camhost:pw@127.0.0.1:%d/register" % port
        images = [self.image("%d.otp" % i, make_image(serial=b"DOWN-%d" % i)) for i in range(3)]
        result = self.register(target, "L1", *images)
        rows = self.assert_not_updated(result, b"cannot connect", 3)
        self.assertEqual({row["register"] for row in rows}, {"not registered"})
        self.assertNotIn(b":pw@", result.stderr)


class HostileNames:
    """Lot names and serial texts that are SQL, quotes, line breaks or not UTF-8: stored and
    read back byte for byte, or refused before anything is judged."""

    STORED_LOTS = ["L'1", 'L"2', "x'); DROP TABLE registrations; --", "Lot \\ \u00e9\u6f22"]
    REFUSED_LOTS = [(b"two\nlines", b"control character"), (b"bad\xffutf8", b"not UTF-8"),
                    (b"", b"needs a name")]
    SERIALS = [b"SN'1", b"SN\"; DROP TABLE serials; --", b"SN\nline", b"SN\xff\xfe"]

    def test_stored_or_refused(self):
        target = self.backend.target()
        image = self.image("a.otp", make_image(serial=b"HOSTILE"))
        for lot in self.STORED_LOTS:
            result = self.register(target, lot, image, station=lot)
            self.assertNotEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        export = csv_rows(run("--register", target, "--export").stdout)
        self.assertEqual([row["lot"] for row in export], self.STORED_LOTS)
        self.assertEqual([row["station"] for row in export], self.STORED_LOTS)
        for lot, reason in self.REFUSED_LOTS:
            result = subprocess.run(camhost_command() + [b"--register", target.encode(),
                                                         b"--lot", lot, image.encode()],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""))
            self.assertIn(reason, result.stderr)

        images = [self.image("s%d.otp" % i, make_image(serial=serial))
                  for i, serial in enumerate(self.SERIALS)]
        result = self.register(target, "L-serials", *images)
        self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
        for serial, row in zip(self.SERIALS, csv_rows(result.stdout)):
            self.assertEqual(row["register"], "first")
            shown = row["serial_number"]
            lookup = run("--register", target, "--lookup", shown)
            self.assertEqual(lookup.returncode, EXIT_ACCEPTED, (serial, lookup.stderr))
            self.assertEqual(len(lookup.stdout.splitlines()), 1, serial)
        exported = csv_rows(run("--register", target, "--export").stdout)[-len(self.SERIALS):]
        self.assertEqual([bytes.fromhex(row["serial_hex"]).rstrip(b"\0") for row in exported],
                         self.SERIALS)
        self.assertEqual(self.backend.first_sightings(target), 1 + len(self.SERIALS))
        missing = subprocess.run(camhost_command() + [b"--register", target.encode(),
                                                      b"--lookup", b"\xff'"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(missing.returncode, EXIT_FINDING, missing.stderr)


class SqliteHostileNames(HostileNames, RegisterTest):
    BACKEND = SqliteBackend


class PostgresqlHostileNames(HostileNames, RegisterTest):
    BACKEND = PostgresqlBackend


class Provenance(Scratch):
    """Both summaries say which camhost and plug-in build judged, when, lot and station."""

    def test_in_both_summaries(self):
        image = os.path.join(self.dir, "a.otp")
        write(image, make_image())
        jsonl = run("--format", "jsonl", "--lot", "L9", "--station", "S9", image)
        provenance = parse_jsonl(jsonl.stdout)[-1]["summary"]["provenance"]
        self.assertRegex(provenance["camhostVersion"], r"^\d+\.\d+\.\d+$")
        self.assertTrue(provenance["plugin"]["path"].endswith(".so"))
        self.assertIsInstance(provenance["plugin"]["buildIdWord"], int)
        self.assertLessEqual(provenance["started"], provenance["ended"])
        self.assertEqual((provenance["lot"], provenance["station"]), ("L9", "S9"))
        self.assertIsNone(parse_jsonl(jsonl.stdout)[-1]["summary"]["register"])
        text = run("--lot", "L9", image, self.path("a.otp")).stderr.decode().splitlines()[0]
        self.assertRegex(text, r'^camhost: camhost \d+\.\d+\.\d+, plug-in .*\.so \(build-id word '
                               r'0x%08X\), from \S+Z to \S+Z, lot "L9"$'
                         % provenance["plugin"]["buildIdWord"])


class BuiltWithout(Scratch):
    """A camhost built without a database library says so, and judges nothing."""

    def test_says_so(self):
        image = os.path.join(self.dir, "a.otp")
        write(image, make_image())
        for target, library in ((self.path("r.db"), b"SQLite"),
                                ("postgresql://u@127.0.0.1:1/x", b"PostgreSQL")):
            result = run("--register", target, "--lot", "L1", image)
            if BUILT_WITHOUT not in result.stderr:
                continue
            self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""))
            self.assertIn(b"camhost was built without " + library, result.stderr)
            self.assertFalse(os.path.exists(self.path("r.db")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
