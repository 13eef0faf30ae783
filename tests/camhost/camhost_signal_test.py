#!/usr/bin/env python3
"""camhost's batch under signals and dying workers: the built tool run on a batch of images
written here, big enough to be still running when the test strikes.

    camhost_signal_test.py [TestClass ...]
CAMHOST and CAMHOST_EMULATOR come from the environment, as for camhost_batch_test.py.
"""
import csv
import ctypes
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from camhost_batch_test import (EXIT_ACCEPTED, EXIT_TROUBLE, camhost_command, make_image,
                                parse_jsonl)

IMAGES = 2000
BLOCK = 4096
TIMEOUT = 600  # seconds, for what must end; an emulator or a sanitizer makes everything slow


def write_sparse(path, data):
    """The image's bytes, its all-zero blocks left as holes: a big batch that costs little
    disk."""
    with open(path, "wb") as f:
        for start in range(0, len(data), BLOCK):
            block = data[start:start + BLOCK]
            if any(block):
                f.seek(start)
                f.write(block)
        f.truncate(len(data))


def processes():
    """{(pid, start time): (state, parent pid)} of every process: a pid with its start time
    names one process, even once the pid is taken again."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                found[(int(name), int(fields[19]))] = (fields[0], int(fields[1]))
            except (OSError, IndexError):
                pass  # gone meanwhile
    return found


def alive(process):
    state = processes().get(process)
    return state is not None and state[0] != "Z"


# write(2) by the host's numbering (an emulated worker is a host process, so the host's).
WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)


def blocked(process):
    """In write(2) on a pipe, asleep: a worker is so only when its pipe to the parent is full.
    (Asleep with no CPU time for a while is not enough: a worker also sleeps between images,
    and then its death costs no image.)"""
    with open("/proc/%d/stat" % process[0]) as f:
        state = f.read().rsplit(")", 1)[1].split()[0]
    with open("/proc/%d/syscall" % process[0]) as f:
        fields = f.read().split()
    if state != "S" or len(fields) < 2 or not fields[0].isdigit():
        return False
    if int(fields[0]) != WRITE_SYSCALL:
        return False
    target = os.readlink("/proc/%d/fd/%d" % (process[0], int(fields[1], 16)))
    return target.startswith("pipe:")


def wait_until(condition, what, seconds=TIMEOUT):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("still not so after %d s: %s" % (seconds, what))
        time.sleep(0.002)


class Batch:
    """A batch started on the test's images with its results in OUT, for the test to strike
    while it runs."""

    def __init__(self, test, *args, fmt="csv", name="out", preexec_fn=None):
        self.out = test.path(name + "." + fmt)
        self.dir = test.dir
        self.process = subprocess.Popen(
            camhost_command() + list(args) + ["--format", fmt, "-o", self.out, test.images],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.seen = set()
        test.addCleanup(self.kill)
        wait_until(lambda: self.partial_lines() > 1 and self.workers(),
                   "the first results in the partial file")

    def partial_names(self):
        return [n for n in os.listdir(self.dir) if n.startswith(os.path.basename(self.out) +
                                                                ".partial.")]

    def partial_lines(self):
        """Lines in the partial file: the header is there (flushed) before any result."""
        names = self.partial_names()
        if not names:
            return 0
        with open(os.path.join(self.dir, names[0]), "rb") as f:
            return f.read().count(b"\n")

    def workers(self):
        """The parent's children now, as processes() names them; remembered for kill()."""
        found = [p for p, (_, parent) in processes().items() if parent == self.process.pid]
        self.seen.update(found)
        return sorted(found)

    def wait(self, seconds=TIMEOUT):
        _, stderr = self.process.communicate(timeout=seconds)
        return self.process.returncode, stderr.decode()

    def end(self):
        """The parent's end, without reading its stderr to the end: a worker left behind would
        hold that open."""
        self.process.wait(timeout=TIMEOUT)
        self.process.stderr.close()

    def kill(self):
        """After a failed test: nothing of the batch is left running, stopped or not."""
        if self.process.poll() is None:
            self.workers()
            self.process.kill()
        self.end()
        for worker in self.seen:
            if alive(worker):
                os.kill(worker[0], signal.SIGKILL)


class Scratch(unittest.TestCase):
    """IMAGES valid images, each with its own serial number (so the batch's exit status is
    0), made once for the class: the tests only read them."""

    @classmethod
    def setUpClass(cls):
        cls.images_dir = tempfile.mkdtemp(prefix="camhost_signal_test.")
        cls.images = os.path.join(cls.images_dir, "in")
        for i in range(IMAGES):
            folder = os.path.join(cls.images, "%02d" % (i // 200))
            os.makedirs(folder, exist_ok=True)
            write_sparse(os.path.join(folder, "m%05d.otp" % i),
                         make_image(serial=b"SIG-%05d" % i))
        cls.paths = sorted(os.path.join(d, n) for d, _, names in os.walk(cls.images)
                           for n in names)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.images_dir)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="camhost_signal_test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def csv_rows(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"), data[-200:])  # the last row whole
        rows = list(csv.reader(io.StringIO(data.decode(), newline="")))
        self.assertTrue(all(len(row) == len(rows[0]) for row in rows), rows[-1])
        return [dict(zip(rows[0], row)) for row in rows[1:]]


class StopSignals(Scratch):
    """SIGINT, SIGTERM and SIGHUP end a batch alike: the workers stopped, the rows so far
    whole in the partial file, the summary, 128 + the signal."""

    def check_interrupted(self, batch, number, fmt, workers, seconds=TIMEOUT):
        status, stderr = batch.wait(seconds)
        self.assertEqual(status, 128 + number, stderr)
        self.assertFalse(os.path.exists(batch.out))
        partial = batch.partial_names()
        self.assertEqual(len(partial), 1)
        kept = self.path(partial[0])
        self.assertIn("interrupted; the results so far are in " + kept, stderr)
        if fmt == "csv":
            rows = self.csv_rows(kept)
            self.assertIn("camhost: %d images of %d (interrupted): %d accepted" %
                          (len(rows), IMAGES, len(rows)), stderr)
        else:
            with open(kept, "rb") as f:
                records = parse_jsonl(f.read())  # every line whole
            summary = records[-1]["summary"]
            self.assertEqual((summary["interrupted"], summary["exitStatus"]),
                             (True, 128 + number))
            self.assertEqual(summary["reported"], len(records) - 1)
            rows = records[:-1]
        self.assertLess(len(rows), IMAGES)
        self.assertEqual([w for w in workers if alive(w)], [])

    def test_each_signal_ends_the_batch_as_ctrl_c_does(self):
        for number, fmt in [(signal.SIGTERM, "csv"), (signal.SIGHUP, "jsonl"),
                            (signal.SIGINT, "csv")]:
            with self.subTest(signal=number.name):
                batch = Batch(self, "-j", "2", fmt=fmt, name=number.name)
                workers = batch.workers()
                batch.process.send_signal(number)
                self.check_interrupted(batch, number, fmt, workers)

    def test_a_stopped_worker_does_not_hold_up_the_end(self):
        batch = Batch(self, "-j", "2")
        workers = batch.workers()
        os.kill(workers[0][0], signal.SIGSTOP)
        batch.process.send_signal(signal.SIGTERM)
        self.check_interrupted(batch, signal.SIGTERM, "csv", workers, seconds=60)

    def test_a_signal_ignored_at_the_start_stays_ignored(self):
        # As nohup leaves SIGHUP: the batch runs to its end, its workers too.
        batch = Batch(self, "-j", "2",
                      preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        workers = batch.workers()
        for pid in [batch.process.pid] + [pid for pid, _ in workers]:
            os.kill(pid, signal.SIGHUP)
        time.sleep(0.05)
        self.assertEqual(set(batch.workers()) - set(workers), set())  # none replaced
        status, stderr = batch.wait()
        self.assertEqual(status, EXIT_ACCEPTED, stderr)
        self.assertEqual(len(self.csv_rows(batch.out)), IMAGES)


class WorkerDeaths(Scratch):
    def test_no_worker_outlives_its_parent(self):
        # A stopped worker would not even notice its pipe closing.
        batch = Batch(self, "-j", "2")
        workers = batch.workers()
        os.kill(workers[0][0], signal.SIGSTOP)
        batch.process.kill()
        batch.end()
        wait_until(lambda: not any(alive(w) for w in workers), "the workers gone", 60)

    def test_a_worker_killed_from_outside_costs_no_image(self):
        batch = Batch(self, "-j", "2")
        os.kill(batch.workers()[0][0], signal.SIGKILL)
        status, stderr = batch.wait()
        self.assertEqual(status, EXIT_ACCEPTED, stderr)
        rows = self.csv_rows(batch.out)
        self.assertEqual([(r["path"], r["verdict"]) for r in rows],
                         [(p, "accepted") for p in self.paths])

    def test_an_image_that_a_fresh_worker_dies_on_as_well_is_a_bad_input(self):
        # The one worker killed while it sends an image's result: the parent held (the test
        # traces it), the worker runs on until the pipe to the parent is full. Then, each
        # killed as soon as it is forked, the fresh worker that takes the image over, and the
        # one after it that takes over the rest: a worker that dies before its first image is
        # replaced as well.
        batch = Batch(self, "-j", "1")
        first = batch.workers()[0]
        tracer = ForkTracer(self, batch.process.pid)
        tracer.interrupt()
        wait_until(lambda: blocked(first), "the worker waiting for its parent to read")
        os.kill(first[0], signal.SIGKILL)
        # Dead before the parent reads on: a writer that a kill has woken but that has not run
        # yet still finishes its write once the pipe has room, and its image is then no loss.
        wait_until(lambda: not alive(first), "the worker dead")
        tracer.resume()
        for fresh_worker in range(2):
            fresh = tracer.next_fork()
            os.kill(fresh, signal.SIGKILL)
            tracer.reap(fresh)
            if fresh_worker == 0:
                tracer.resume()
            else:
                tracer.detach()

        status, stderr = batch.wait()
        self.assertEqual(status, EXIT_TROUBLE, stderr)
        self.assertIn("%d images: %d accepted, 0 not checked, 0 rejected, 1 bad input" %
                      (IMAGES, IMAGES - 1), stderr)
        rows = self.csv_rows(batch.out)
        self.assertEqual([r["path"] for r in rows], self.paths)
        bad = [r for r in rows if r["verdict"] != "accepted"]
        self.assertEqual(len(bad), 1, bad)
        self.assertEqual(bad[0]["problem"],
                         bad[0]["path"] + ": the worker ended with signal 9 (Killed) while "
                         "judging it, and again in a fresh worker")


class ForkTracer:
    """The batch's parent traced (ptrace): held where it is, or at its next fork, whose child
    is held stopped at its start for the test to kill before it runs."""

    PTRACE_CONT, PTRACE_DETACH, PTRACE_GETEVENTMSG = 7, 17, 0x4201
    PTRACE_SEIZE, PTRACE_INTERRUPT = 0x4206, 0x4207
    PTRACE_O_TRACEFORK, PTRACE_EVENT_FORK, PTRACE_EVENT_STOP = 2, 1, 128
    WALL = 0x40000000  # __WALL: wait for tracees that are not one's children as well

    def __init__(self, test, pid):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.restype = ctypes.c_long
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p,
                                     ctypes.c_void_p]
        self.pid = pid
        if self.libc.ptrace(self.PTRACE_SEIZE, pid, None,
                            ctypes.c_void_p(self.PTRACE_O_TRACEFORK)) != 0:
            test.skipTest("ptrace is not allowed here: %s" % os.strerror(ctypes.get_errno()))

    def call(self, request, pid, data=None):
        if self.libc.ptrace(request, pid, None, data) != 0:
            error = ctypes.get_errno()
            raise OSError(error, "ptrace %#x: %s" % (request, os.strerror(error)))

    def stop(self, event):
        """Until the parent stops for `event`; left stopped."""
        while True:
            _, status = os.waitpid(self.pid, self.WALL)
            if not os.WIFSTOPPED(status):
                raise AssertionError("the batch ended, with status %#x" % status)
            if status >> 16 == event:
                return
            # Any other stop is a signal on its way to the parent (SIGCHLD): passed on.
            self.call(self.PTRACE_CONT, self.pid, ctypes.c_void_p(os.WSTOPSIG(status)))

    def interrupt(self):
        """The parent stopped where it is."""
        self.call(self.PTRACE_INTERRUPT, self.pid)
        self.stop(self.PTRACE_EVENT_STOP)

    def next_fork(self):
        """The pid of the parent's next child, held at its start; the parent left stopped."""
        self.stop(self.PTRACE_EVENT_FORK)
        child = ctypes.c_ulong()
        self.call(self.PTRACE_GETEVENTMSG, self.pid, ctypes.byref(child))
        return child.value

    def resume(self):
        self.call(self.PTRACE_CONT, self.pid)

    def detach(self):
        self.call(self.PTRACE_DETACH, self.pid)

    def reap(self, child):
        """The traced child's end, so that its parent learns of it."""
        while True:
            _, status = os.waitpid(child, self.WALL)
            if os.WIFEXITED(status) or os.WIFSIGNALED(status):
                return


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
