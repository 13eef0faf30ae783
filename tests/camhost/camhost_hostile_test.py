#!/usr/bin/env python3
"""camhost against a broken plug-in build (hostile_plugin/) and a station's resource limits:
whatever the plug-in does, camhost ends with its own exit statuses and lines, loses no image
and never hangs.

    camhost_hostile_test.py [TestClass ...]
CAMHOST, CAMHOST_EMULATOR and CAM_HOSTILE_PLUGIN (the broken build) come from the environment.
"""
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from camhost_batch_test import (EXIT_ACCEPTED, EXIT_TROUBLE, camhost_command, csv_rows,
                                default_plugin, make_image, parse_jsonl)
from camhost_signal_test import alive, processes, wait_until, write_sparse

HOSTILE = os.path.realpath(os.environ["CAM_HOSTILE_PLUGIN"])
TIMEOUT = 600  # for what must end; an emulator or a sanitizer makes everything slow
# --timeout where a hang is the case: far more than a good image or load takes, even so.
HANG_SECONDS = "2"
SAMPLE_SERIAL = "K402MBQNV-"  # how the built-in sample's serial number starts


def hostile_env(fault, serial=None, spare=None, mark=None):
    env = dict(os.environ, CAM_HOSTILE_FAULT=fault)
    for sanitizer in ["ASAN_OPTIONS", "TSAN_OPTIONS"]:
        if sanitizer in env:  # a crash stays a signal, a failed allocation an exception
            env[sanitizer] += ":handle_segv=0:allocator_may_return_null=1"
    for name, value in [("CAM_HOSTILE_SERIAL", serial), ("CAM_HOSTILE_SPARE", spare),
                        ("CAM_HOSTILE_MARK", mark)]:
        if value is not None:
            env[name] = value
    return env


def run(env, *args, plugin=HOSTILE):
    return subprocess.run(camhost_command() + ["--plugin", plugin] + [str(a) for a in args],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TIMEOUT)


# How the child ends for each fault on an image, as camhost names it.
ENDS = [
    ("exit0", "exited with status 0"),
    ("_exit0", "exited with status 0"),
    ("exit3", "exited with status 3"),
    ("leave-child", "exited with status 0"),  # its child holds the pipes while camhost runs
    ("crash", "ended with signal 11 (Segmentation fault)"),
    ("bad-flash-setting", "ended with signal 11 (Segmentation fault)"),
]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="camhost_hostile_test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def images(self, count, faulty):
        """`count` valid images in in/, each its own serial number; the one at `faulty` has
        the serial number the faults are aimed at. Their paths, in the batch's order."""
        folder = self.path("in")
        os.makedirs(folder)
        for i in range(count):
            write_sparse(os.path.join(folder, "m%04d.otp" % i),
                         make_image(serial=b"%s-%04d" % (b"FAULT" if i == faulty else b"OK", i)))
        return [os.path.join(folder, "m%04d.otp" % i) for i in range(count)]


class OneImage(Scratch):
    """One image: the plug-in runs in a child; its end is named, camhost's status stays 2."""

    def test_each_end_of_the_child_is_named(self):
        cases = ENDS + [("crash-on-load", "ended with signal 11 (Segmentation fault)")]
        for fault, how in cases:
            for mode in [["--json"], []]:
                with self.subTest(fault=fault, mode=mode):
                    result = run(hostile_env(fault), *mode)
                    self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn("camhost: the built-in sample: the plug-in %s before it "
                                  "answered\n" % how, result.stderr.decode())

    def test_an_exception_out_of_the_constructor_is_a_line(self):
        # libstdc++'s unwinder stops at the loader's frames and aborts; others reach camhost's
        # child, which answers with the failure (or a sanitizer's runtime ends it with its own
        # status, for the state the unwound loader left).
        result = run(hostile_env("throw-on-load"), "--json")
        self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""))
        self.assertRegex(result.stderr.decode().splitlines()[-1],
                         r"^camhost: (the built-in sample: the plug-in (ended with signal 6 "
                         r"\(Aborted\)|exited with status \d+) before it answered|the plug-in "
                         r"threw an exception into its host)$")

    def test_a_hang_is_cut_at_the_time_limit(self):
        for fault in ["hang", "hang-on-load"]:
            with self.subTest(fault=fault):
                result = run(hostile_env(fault), "--timeout", HANG_SECONDS, "--json")
                self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""))
                self.assertIn("camhost: the built-in sample: no answer within %s s from the "
                              "plug-in\n" % HANG_SECONDS, result.stderr.decode())

    def test_what_the_plugin_starts_ends_with_its_child(self):
        mark = self.path("lingering")
        result = run(hostile_env("linger", mark=mark), "--json")
        self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
        with open(mark) as f:
            lingering = int(f.read())
        process = [key for key in processes() if key[0] == lingering]
        self.addCleanup(lambda: process and alive(process[0]) and
                        os.kill(lingering, signal.SIGKILL))
        wait_until(lambda: not process or not alive(process[0]),
                   "the plug-in's own child ended", seconds=10)

    def test_a_failed_allocation_is_a_line_not_an_abort(self):
        result = run(hostile_env("throw-bad-alloc"), "--json")
        self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""))
        self.assertEqual(result.stderr.decode(), "camhost: memory exhausted\n")

    def test_what_the_plugin_writes_stays_out_of_the_report(self):
        result = run(hostile_env("write-stdout"), "--json")
        self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
        self.assertEqual(json.loads(result.stdout)["result"], "accepted")
        self.assertIn("camhost: plug-in output: hostile plug-in: loaded\n"
                      "camhost: plug-in output: hostile plug-in: judging\n",
                      result.stderr.decode())


class FirstCheck(Scratch):
    """A batch's first check, on the built-in sample, runs in a child too: a fault there ends
    the batch with exit status 2 and a line, before any output."""

    def test_a_fault_in_the_first_check_ends_the_batch_with_a_line(self):
        self.images(3, faulty=None)
        out = self.path("out.csv")
        cases = ENDS + [("hang", "no answer within %s s from the plug-in" % HANG_SECONDS)]
        for fault, how in cases:
            with self.subTest(fault=fault):
                result = run(hostile_env(fault, serial=SAMPLE_SERIAL), "--timeout", HANG_SECONDS,
                             "--format", "csv", "-o", out, self.path("in"))
                self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
                if fault != "hang":
                    how = "the plug-in %s before it answered" % how
                self.assertIn("camhost: the first check, on the built-in sample: " + how,
                              result.stderr.decode())
                self.assertEqual(os.listdir(self.dir), ["in"])  # no output, not even partial


class Workers(Scratch):
    """An image that a worker's plug-in dies or hangs on costs that image, never the batch:
    the others are judged, in order, and the batch does not stall at its cap of waiting
    results (401 images, two workers)."""

    IMAGES, FAULTY = 401, 5

    def test_a_fault_on_one_image_is_that_image_s_row(self):
        paths = self.images(self.IMAGES, self.FAULTY)
        faulty = paths[self.FAULTY]
        cases = [(fault, "%s: the worker %s while judging it, and again in a fresh worker" %
                  (faulty, how)) for fault, how in ENDS]
        cases.append(("hang", faulty + ": no answer within %s s from the plug-in; the worker "
                      "was killed" % HANG_SECONDS))
        for fault, problem in cases:
            with self.subTest(fault=fault):
                result = run(hostile_env(fault, serial="FAULT"), "--timeout", HANG_SECONDS,
                             "-j", "2", "--format", "csv", self.path("in"))
                self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
                rows = csv_rows(result.stdout)
                self.assertEqual([r["path"] for r in rows], paths)
                self.assertEqual([r["problem"] for r in rows if r["verdict"] != "accepted"],
                                 [problem])

    def test_what_the_plugin_writes_is_marked_on_stderr(self):
        self.images(3, faulty=None)
        result = run(hostile_env("write-stdout"), "--format", "csv", self.path("in"))
        self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
        self.assertEqual([r["verdict"] for r in csv_rows(result.stdout)], ["accepted"] * 3)
        self.assertIn("camhost: plug-in output: hostile plug-in: judging\n",
                      result.stderr.decode())

    def test_a_plugin_cannot_write_into_camhost_s_files(self):
        # On one image the plug-in writes over every file it has open and exits: the output
        # file being written, the register and the build the next workers load are not among
        # them.
        paths = self.images(40, faulty=10)
        out, register = self.path("out.csv"), self.path("register.db")
        with_register = ["--register", register, "--lot", "L1"]
        probe = subprocess.run(camhost_command() + ["--register", register, "--lookup", "X"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        if b"built without SQLite" in probe.stderr:
            with_register = []
        result = run(hostile_env("scribble", serial="FAULT"), "-j", "2", "--format", "csv",
                     "-o", out, *with_register, self.path("in"))
        self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        with open(out, "rb") as f:
            written = f.read()
        self.assertNotIn(b"HOSTILE", written)
        rows = csv_rows(written)
        self.assertEqual([r["path"] for r in rows], paths)
        self.assertEqual([r["path"] for r in rows if r["verdict"] != "accepted"], [paths[10]])
        if with_register:
            with open(register, "rb") as f:
                self.assertNotIn(b"HOSTILE", f.read())
            for serial in ["OK-0000", "OK-0039"]:  # registered before and after the fault
                lookup = subprocess.run(
                    camhost_command() + ["--register", register, "--lookup", serial],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual(lookup.returncode, EXIT_ACCEPTED, lookup.stderr)

    def test_a_failed_allocation_ends_the_batch_keeping_its_rows(self):
        self.images(20, faulty=10)
        out = self.path("out.csv")
        result = run(hostile_env("throw-bad-alloc", serial="FAULT"), "-j", "1", "--format",
                     "csv", "-o", out, self.path("in"))
        self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        stderr = result.stderr.decode()
        partial = [n for n in os.listdir(self.dir) if n.startswith("out.csv.partial.")]
        self.assertEqual(len(partial), 1, stderr)
        self.assertIn("camhost: memory exhausted in a worker; the results so far are in " +
                      self.path(partial[0]), stderr)
        with open(self.path(partial[0]), "rb") as f:
            self.assertEqual(len(csv_rows(f.read())), 10)  # the images before it, whole
        self.assertNotIn("terminate called", stderr)

    def children(self, batch):
        return [pid for (pid, _), (_, parent) in processes().items() if parent == batch.pid]

    def test_while_an_image_hangs(self):
        # Two workers, the sixth of 600 images held, stdout and stderr a terminal. Meanwhile
        # the records before it are on the terminal; the other worker stops claiming images
        # once 64 results a worker wait in the parent (the progress line counts them; a pipe's
        # worth of records on their way may come on top); no worker holds the other's pipe to
        # the parent; none maps the plug-in file itself, only camhost's copy of it; and each
        # runs 10 below camhost's priority, so that camhost's own threads never wait for a CPU.
        self.images(600, faulty=5)
        hanging = self.path("hanging")
        terminal, slave = pty.openpty()
        self.addCleanup(os.close, terminal)
        batch = subprocess.Popen(
            camhost_command() + ["--plugin", HOSTILE, "--timeout", "600", "-j", "2",
                                 "--format", "jsonl", self.path("in")],
            env=hostile_env("hang", serial="FAULT", mark=hanging), stdout=slave, stderr=slave)
        os.close(slave)
        self.addCleanup(batch.wait)
        self.addCleanup(batch.kill)
        shown = []

        def counts():
            while select.select([terminal], [], [], 0)[0]:
                shown.append(os.read(terminal, 65536))
            return [int(n) for n in re.findall(rb"camhost: (\d+)/600 images", b"".join(shown))]

        cap = 5 + 2 * 64
        wait_until(lambda: os.path.exists(hanging) and max(counts() or [0]) >= cap,
                   "the other worker at the cap")
        time.sleep(1)  # five more progress lines
        self.assertLess(max(counts()), cap + 100)  # a record takes over 1 KiB of a 64 KiB pipe
        self.assertEqual(b"".join(shown).count(b'"result": "accepted"'), 5)
        pipes = []
        below = min(os.getpriority(os.PRIO_PROCESS, batch.pid) + 10, 19)
        for pid in self.children(batch):
            self.assertEqual(os.getpriority(os.PRIO_PROCESS, pid), below, pid)
            with open("/proc/%d/maps" % pid) as maps:
                self.assertFalse(HOSTILE in maps.read(), pid)
            for fd in os.listdir("/proc/%d/fd" % pid):
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                if int(fd) > 2 and target.startswith("pipe:"):  # 1 and 2: the plug-in's output
                    pipes.append(target)
        self.assertEqual(len(pipes), len(set(pipes)), pipes)
        batch.send_signal(signal.SIGINT)
        self.assertEqual(batch.wait(timeout=TIMEOUT), 128 + signal.SIGINT)

    def test_a_worker_ends_at_a_stop_signal_of_its_own(self):
        # A worker sent SIGTERM on its own dies of it, as any process would (it neither holds
        # back nor catches the stop signals its parent catches); the fresh worker that takes
        # its image over, killed as well, is named with its own end.
        paths = self.images(3, faulty=1)
        hanging = self.path("hanging")
        batch = subprocess.Popen(
            camhost_command() + ["--plugin", HOSTILE, "--timeout", "600", "-j", "1",
                                 "--format", "csv", self.path("in")],
            env=hostile_env("hang", serial="FAULT", mark=hanging), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.addCleanup(batch.kill)
        for number in (signal.SIGTERM, signal.SIGKILL):
            wait_until(lambda: os.path.exists(hanging), "a worker hanging")
            os.remove(hanging)
            os.kill(*self.children(batch), number)
        stdout, stderr = batch.communicate(timeout=TIMEOUT)
        self.assertEqual(batch.returncode, EXIT_TROUBLE, stderr)
        self.assertEqual([r["problem"] for r in csv_rows(stdout) if r["problem"]],
                         ["%s: the worker ended with signal 15 (Terminated) while judging it, "
                          "and a fresh worker ended with signal 9 (Killed)" % paths[1]])


class WorkerLoads(Scratch):
    """A build whose load fails in every worker (the first check passed) ends the batch with
    exit status 2 and a line, never a hang."""

    def test_a_load_that_fails_in_every_worker_ends_the_batch(self):
        self.images(10, faulty=None)
        for fault, how in [("hang-on-load", "killed with no answer within %s s from the plug-in"
                            % HANG_SECONDS),
                           ("crash-on-load", "ended with signal 11 (Segmentation fault)")]:
            with self.subTest(fault=fault):
                spare = self.path("spared-" + fault)  # the first check's load
                result = run(hostile_env(fault, spare=spare), "--timeout", HANG_SECONDS, "-j", "2",
                             "--format", "csv", self.path("in"))
                self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
                self.assertIn("camhost: every worker ended before the batch did, the last one "
                              + how, result.stderr.decode())


class OneBuild(Scratch):
    """A batch judges with the build it checked: a build put in the file's place meanwhile
    judges nothing, even in a worker started after it came."""

    def test_a_worker_started_after_a_new_build_came_loads_the_first(self):
        paths = self.images(12, faulty=6)
        plugin = self.path("cam.TQM.k402mbqnv.so")
        shutil.copy(HOSTILE, plugin)
        word = json.loads(run(hostile_env("none"), "--json").stdout)["plugin"]["buildIdWord"]
        out = self.path("out.jsonl")
        hanging = self.path("hanging")
        batch = subprocess.Popen(
            camhost_command() + ["--plugin", plugin, "--timeout", HANG_SECONDS, "-j", "1",
                                 "--format", "jsonl", "-o", out, self.path("in")],
            env=hostile_env("hang", serial="FAULT", mark=hanging), stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.addCleanup(batch.kill)
        # Held on the image it hangs on: the worker after it, which the time limit brings,
        # starts once the module's own build is in the file's place.
        wait_until(lambda: os.path.exists(hanging), "the worker hanging")
        shutil.copy(default_plugin(), plugin + ".new")
        os.rename(plugin + ".new", plugin)
        _, stderr = batch.communicate(timeout=TIMEOUT)
        self.assertEqual(batch.returncode, EXIT_TROUBLE, stderr)
        with open(out, "rb") as f:
            records = parse_jsonl(f.read())[:-1]
        self.assertEqual([r["image"]["source"] for r in records], paths)
        judged = [r for r in records if r["result"] != "bad input"]
        self.assertEqual(len(judged), 11)
        # The broken build emits no records; the module's own would.
        self.assertEqual({(r["plugin"]["buildIdWord"], len(r["records"])) for r in judged},
                         {(word, 0)})


class IgnoredSignals(Scratch):
    """Stop signals the plug-in ignores in its children change nothing of how camhost stops."""

    def test_a_batch_stops_at_sigterm_whatever_its_plugin_ignores(self):
        self.images(8, faulty=4)
        out = self.path("out.csv")
        hanging = self.path("hanging")
        batch = subprocess.Popen(
            camhost_command() + ["--plugin", HOSTILE, "--timeout", "600", "-j", "2",
                                 "--format", "csv", "-o", out, self.path("in")],
            env=hostile_env("ignore-stop-signals", serial="FAULT", mark=hanging),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(batch.kill)

        def children():
            return [p for p, (_, parent) in processes().items() if parent == batch.pid]

        # A worker held on the faulty image, the signals ignored in it.
        wait_until(lambda: os.path.exists(hanging), "a worker hanging")
        workers = children()
        batch.send_signal(signal.SIGTERM)
        _, stderr = batch.communicate(timeout=60)
        self.assertEqual(batch.returncode, 128 + signal.SIGTERM, stderr)
        self.assertIn(b"interrupted; the results so far are in", stderr)
        self.assertEqual([w for w in workers if alive(w)], [])


class Limits(Scratch):
    """Limits of the station cost the batch nothing while it can go on."""

    def test_a_file_size_limit_below_the_plugin_s_size(self):
        # The in-memory copies of the plug-in count as file writes: where none can be made, the
        # checked file itself is loaded, and no child dies of SIGXFSZ.
        paths = self.images(20, faulty=None)
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        # A coverage build's profile is written under the same limit: into a folder of its own,
        # so that the build's profile files are not cut short.
        env = dict(os.environ, GCOV_PREFIX=self.path("profile"))
        for args in [["-j", "2", "--format", "csv", self.path("in")], ["--json", paths[0]]]:
            with self.subTest(args=args[0]):
                result = subprocess.run(camhost_command() + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=limit, env=env,
                                        timeout=TIMEOUT)
                self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
                if args[0] == "-j":
                    self.assertEqual([r["verdict"] for r in csv_rows(result.stdout)],
                                     ["accepted"] * 20)

    @unittest.skipUnless(os.geteuid() == 0 and not os.environ.get("CAMHOST_EMULATOR"),
                         "a process limit binds only a user without root's privileges, whose "
                         "processes the test cannot count otherwise; an emulator's threads count "
                         "as processes")
    def test_workers_that_cannot_all_be_forked(self):
        # As a user of few processes, allowed camhost and one child besides what it runs
        # already: the first check, then one worker; the batch goes on with that one.
        paths = self.images(20, faulty=None)
        os.chmod(self.dir, 0o755)
        nobody = 65534

        def owner(pid):
            try:
                return os.stat("/proc/%d" % pid).st_uid
            except FileNotFoundError:
                return None  # ended meanwhile (a database server's process that was leaving)

        running = sum(1 for pid, _ in processes() if owner(pid) == nobody)

        def as_nobody():
            resource.setrlimit(resource.RLIMIT_NPROC, (running + 2, running + 2))
            os.setgid(nobody)
            os.setuid(nobody)

        result = subprocess.run(camhost_command() + ["-j", "4", "--format", "csv",
                                                     self.path("in")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=as_nobody, timeout=TIMEOUT)
        self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
        self.assertEqual([r["path"] for r in csv_rows(result.stdout)], paths)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
