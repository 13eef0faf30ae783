#!/usr/bin/env python3
"""camhost under faults it cannot avoid: system calls that fail (a library preloaded by the
test, where the kernel will not fail on request), resource limits, stop signals while one image
is written, and, as root, plug-ins that another user could have planted.

    camhost_fault_test.py [TestClass ...]
CAMHOST and CAMHOST_EMULATOR come from the environment, as for camhost_batch_test.py;
CAMHOST_FAULT_SHIM is the preloaded library (tests/camhost/fault_shim.cpp).
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from camhost_batch_test import (EXIT_ACCEPTED, EXIT_TROUBLE, camhost_command, default_plugin,
                                make_image, parse_jsonl, write, writer_cases)

TIMEOUT = 600
EMULATED = bool(os.environ.get("CAMHOST_EMULATOR"))
SANITIZED = any(name in os.environ for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
ROOT = os.geteuid() == 0
NOBODY = 65534
PLUGIN_NAME = "cam.TQM.k402mbqnv.so"


def shim_env(fault):
    """The environment that makes CAMHOST_FAULT's call fail in camhost."""
    env = dict(os.environ, LD_PRELOAD=os.environ["CAMHOST_FAULT_SHIM"], CAMHOST_FAULT=fault)
    if "ASAN_OPTIONS" in env:  # the shim comes before the sanitizer's runtime
        env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
    return env


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="camhost_fault_test.")
        self.addCleanup(shutil.rmtree, self.dir)
        write(self.path("in", "a.otp"), make_image(serial=b"A"))
        write(self.path("in", "b.otp"), make_image(serial=b"B"))

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def run_camhost(self, *args, env=None, preexec_fn=None, cwd=None, camhost=None):
        command = camhost_command() if camhost is None else [camhost]
        return subprocess.run(command + [str(a) for a in args], cwd=cwd or self.dir, env=env,
                              preexec_fn=preexec_fn, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT)

    # Every writer of camhost: the arguments that write TARGET.
    def writers(self):
        return [args for args, _ in writer_cases(self.path)]

    def run_writer(self, args, target, *extra, **kwargs):
        return self.run_camhost(*extra, *[target if a == "TARGET" else a for a in args],
                                **kwargs)

    def leftovers(self):
        return [n for n in os.listdir(self.dir) if ".partial." in n]


@unittest.skipIf(EMULATED, "skipped: the emulator itself would load the preloaded library")
class FailingCalls(Scratch):
    """A call that fails where camhost writes a file: the reason named, exit 2, the target as it
    was, no temporary file left (a batch's complete rows kept under their temporary name when
    only the name could not be taken)."""

    # (fault, an existing target replaced with -f, the line on stderr after "camhost: TARGET: ")
    CASES = [
        ("fsync=EIO", False, "Input/output error"),
        ("fsync=ENOSPC", True, "No space left on device"),
        ("fchmod=EPERM", False, "Operation not permitted"),
        ("fchmod=EPERM", True, "Operation not permitted"),
        # A write that takes nothing is a full device, not whatever errno was left before.
        ("write=nothing", False, "No space left on device"),
        # Another file took the name meanwhile: left alone, whatever -f said.
        ("renameat2=appear", False, "appeared while camhost wrote it; left alone"),
    ] + ([("fchown=EPERM", True, "Operation not permitted")] if ROOT else [])

    def test_each_fault_in_each_writer(self):
        for fault, existing, reason in self.CASES:
            for args in self.writers():
                with self.subTest(fault=fault, existing=existing, writer=args[0]):
                    target = self.path("target")
                    if existing:
                        write(target, b"kept")
                    result = self.run_writer(args, target, "-f", env=shim_env(fault))
                    self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
                    stderr = result.stderr.decode()
                    self.assertIn("camhost: %s: %s" % (target, reason), stderr)
                    self.assertNotIn("--force", stderr)
                    if fault == "renameat2=appear":
                        self.assertEqual(open(target, "rb").read(), b"")  # what appeared
                        kept = self.leftovers()
                        if args[0] == "--format":
                            self.assertEqual(len(kept), 1)
                            self.assertIn("; the results are in %s\n" % self.path(kept[0]),
                                          stderr)
                            self.assertEqual(parse_jsonl(open(self.path(kept[0]), "rb").read())
                                             [-1]["summary"]["images"], 2)
                            os.remove(self.path(kept[0]))
                        else:
                            self.assertEqual(kept, [])
                    elif existing:
                        self.assertEqual(open(target, "rb").read(), b"kept")
                    else:
                        self.assertFalse(os.path.exists(target))
                    self.assertEqual(self.leftovers(), [])
                    if os.path.exists(target):
                        os.remove(target)

    def test_without_rename_noreplace_a_hard_link_takes_the_name(self):
        # Where the file system or the kernel knows no RENAME_NOREPLACE (vfat or exFAT on older
        # kernels, some FUSE and SMB mounts): written all the same, no temporary name left.
        for fault in ("renameat2=EINVAL", "renameat2=ENOSYS"):
            for args in self.writers():
                with self.subTest(fault=fault, writer=args[0]):
                    target = self.path("target")
                    result = self.run_writer(args, target, env=shim_env(fault))
                    self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)
                    self.assertGreater(os.path.getsize(target), 0)
                    self.assertEqual(self.leftovers(), [])
                    os.remove(target)


class Limits(Scratch):
    """Limits the caller set: each ends what cannot go on with its reason, never a crash nor a
    batch that looks finished."""

    def test_too_few_descriptors_end_the_batch_instead_of_costing_images(self):
        # Nested folders need a descriptor each on the way down; under some limit the walk or a
        # worker finds none left. Every limit gives the whole batch or the reason, never a
        # finished batch with a "Too many open files" row.
        for depth in ("x", "x/y", "x/y/z"):
            write(self.path("in", depth, "deep.otp"), make_image(serial=depth.encode()))
        out = self.path("out.csv")
        outcomes = set()
        for limit in range(4, 48):
            def few_files(limit=limit):
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

            result = self.run_camhost("-j1", "--format", "csv", "-o", out, self.path("in"),
                                      preexec_fn=few_files)
            stderr = result.stderr.decode()
            if result.returncode == EXIT_ACCEPTED:
                outcomes.add("whole")
                rows = open(out).read().splitlines()[1:]
                self.assertEqual([r.split(",")[0] for r in rows], ["accepted"] * 5, limit)
                os.remove(out)
                continue
            self.assertEqual(result.returncode, EXIT_TROUBLE, (limit, stderr))
            if "error while loading shared libraries" in stderr or "ERROR:" in stderr:
                continue  # too few for the loader or a sanitizer's runtime even to start
            # The reason last, and no output file: not a batch that looks finished. The walk's
            # and the workers' folders say why; camhost's own files (a pipe, FILE) just name
            # themselves. Rows judged before stay in the partial file, as an interrupted batch
            # keeps them; with none, the reason is the one line.
            self.assertRegex(stderr, r"(^|\n)camhost: [^\n]*Too many open files[^\n]*\n$", limit)
            if "(ulimit -n) to run the batch" in stderr:
                outcomes.add("refused")
                # To stdout instead, the rows judged before it are there.
                to_stdout = self.run_camhost("-j1", "--format", "csv", self.path("in"),
                                             preexec_fn=few_files)
                rows = to_stdout.stdout.decode().splitlines()[1:]
                self.assertEqual([r.split(",")[0] for r in rows], ["accepted"] * len(rows))
                if to_stdout.returncode == EXIT_TROUBLE and rows:
                    outcomes.add("refused after some rows")
            self.assertFalse(os.path.exists(out), limit)
            kept = self.leftovers()
            if "; the results so far are in " in stderr:
                self.assertEqual(len(kept), 1, limit)
                os.remove(self.path(kept[0]))
            else:
                self.assertEqual((kept, stderr.count("\n")), ([], 1), limit)
        self.assertEqual(outcomes, {"whole", "refused", "refused after some rows"})

    @unittest.skipIf(EMULATED or SANITIZED,
                     "skipped: the preloaded allocator is the emulator's or under the sanitizer's")
    def test_memory_exhausted_is_a_line_and_exit_2(self):
        # malloc=57432 fails every allocation of an image: the first one each mode makes.
        for args in ([], ["--json"], [self.path("in")], ["--write-sample", self.path("new")]):
            result = self.run_camhost(*args, env=shim_env("malloc=57432"))
            self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""), args)
            self.assertTrue(result.stderr.endswith(b"camhost: memory exhausted\n"),
                            (args, result.stderr[-300:]))
            self.assertNotIn(b"terminate", result.stderr, args)
            self.assertFalse(os.path.exists(self.path("new")), args)
            self.assertEqual(self.leftovers(), [], args)


class OneImageWrites(Scratch):
    """--write-sample and --fix-checksum: a stop signal removes the temporary file; a name of
    any length the file system takes can be written; a folder that is not writable is named."""

    @unittest.skipIf(EMULATED, "skipped: the emulator itself would load the preloaded library")
    def test_a_stop_signal_removes_the_temporary_file(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for args in self.writers()[1:]:
                with self.subTest(signal=number.name, writer=args[0]):
                    target = self.path("target")
                    process = subprocess.Popen(  # fsync=hang: held while the file is whole
                        camhost_command() + [target if a == "TARGET" else a for a in args],
                        env=shim_env("fsync=hang"), stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
                    deadline = time.monotonic() + TIMEOUT
                    while (not self.leftovers() and process.poll() is None and
                           time.monotonic() < deadline):
                        time.sleep(0.005)
                    self.assertEqual(len(self.leftovers()), 1, process.poll())
                    process.send_signal(number)
                    process.communicate(timeout=TIMEOUT)
                    self.assertEqual(process.returncode, 128 + number)
                    self.assertEqual(self.leftovers(), [])
                    self.assertFalse(os.path.exists(target))

    def test_names_of_up_to_255_bytes(self):
        # 255 bytes, the longest a name can be; 254 with a two-byte character where the suffix
        # of the temporary name would cut it.
        names = ["n" * 251 + ".otp", "n" * 239 + "\u00e9" + "n" * 8 + ".otp"]
        for name in names:
            self.assertLessEqual(len(name.encode()), 255)
            for args in self.writers():
                for extra in ((), ("-f",)):  # new, then replaced
                    target = self.path(name)
                    result = self.run_writer(args, target, *extra)
                    self.assertIn(result.returncode, (EXIT_ACCEPTED, 1),
                                  (args, result.stderr[-300:]))
                    self.assertEqual(self.leftovers(), [], args)
                os.remove(target)

    def test_a_folder_that_is_not_writable_is_named(self):
        folder = self.path("locked")
        os.mkdir(folder)
        target = os.path.join(folder, "mine.otp")
        write(target, b"kept")
        if ROOT:  # root may write any folder: the file's owner runs camhost instead
            os.chmod(self.dir, 0o755)
            os.chown(target, NOBODY, NOBODY)
            preexec_fn = lambda: os.setuid(NOBODY)
        else:
            preexec_fn = None
        os.chmod(folder, 0o555)
        result = self.run_camhost("--write-sample", target, "-f", preexec_fn=preexec_fn)
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertIn("camhost: %s: the folder %s is not writable, and camhost writes beside "
                      "%s before renaming\n" % (target, folder, target), result.stderr.decode())
        self.assertEqual(open(target, "rb").read(), b"kept")
        os.chmod(folder, 0o755)


@unittest.skipUnless(ROOT, "skipped: only root judges whose plug-in it loads")
class PluginTrust(Scratch):
    """As root, camhost loads no plug-in that another user could have put or changed on its way,
    names what is at fault, and loads one that only root could have put there."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)

    def plugin_in(self, *folders, mode=0o644):
        """A copy of the build's plug-in in the scratch folder's FOLDERS, all root's (0755)."""
        folder = self.path(*folders)
        os.makedirs(folder, exist_ok=True)
        for depth in range(len(folders)):
            os.chmod(self.path(*folders[:depth + 1]), 0o755)
        plugin = os.path.join(folder, PLUGIN_NAME)
        shutil.copyfile(default_plugin(), plugin)
        os.chmod(plugin, mode)
        return plugin

    def refused(self, plugin, what, cwd=None):
        """Every mode that loads refuses `plugin`, naming `what`; --formats only reads it."""
        for args in ([], [self.path("in")], ["--version"]):
            result = self.run_camhost("--plugin", plugin, *args, cwd=cwd)
            self.assertEqual((result.returncode, result.stdout), (EXIT_TROUBLE, b""), args)
            self.assertEqual(result.stderr.decode(), "camhost: %s: not loaded, as camhost runs "
                             "as root: %s\n" % (plugin, what), args)
        self.assertEqual(self.run_camhost("--plugin", plugin, "--formats", cwd=cwd).returncode,
                         EXIT_ACCEPTED)

    def loaded(self, plugin, cwd=None):
        result = self.run_camhost("--plugin", plugin, cwd=cwd)
        self.assertEqual(result.returncode, EXIT_ACCEPTED, result.stderr)

    def test_whose_files_are_on_the_way(self):
        nobody = "uid %d (%s)" % (NOBODY, "nobody")
        plugin = self.plugin_in("a", "lib")
        folder = self.path("a", "lib")
        self.loaded(plugin)
        # (what is changed, what camhost names)
        cases = [
            (lambda: os.chown(plugin, NOBODY, 0),
             "the file %s belongs to %s, not to root" % (plugin, nobody)),
            (lambda: os.chmod(plugin, 0o666),
             "the file %s can be written by others (mode 0666)" % plugin),
            (lambda: (os.chmod(plugin, 0o664), os.chown(plugin, 0, NOBODY)),
             "the file %s can be written by others (mode 0664)" % plugin),
            (lambda: os.chown(folder, NOBODY, 0),
             "the folder %s belongs to %s, not to root" % (folder, nobody)),
            (lambda: os.chmod(folder, 0o777),
             "the folder %s can be written by others (mode 0777) and is not sticky" % folder),
            (lambda: os.chmod(self.path("a"), 0o757),
             "the folder %s can be written by others (mode 0757) and is not sticky"
             % self.path("a")),
        ]
        for change, what in cases:
            with self.subTest(what=what):
                change()
                self.refused(plugin, what)
                os.chown(plugin, 0, 0)
                os.chmod(plugin, 0o644)
                os.chown(folder, 0, 0)
                os.chmod(folder, 0o755)
                os.chmod(self.path("a"), 0o755)
        # Writable by root's group alone: still root's.
        os.chmod(plugin, 0o664)
        self.loaded(plugin)

    def test_links_and_sticky_folders(self):
        plugin = self.plugin_in("real")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)  # as /tmp: others may add entries, not replace root's
        link = os.path.join(shared, "link.so")
        os.symlink(plugin, link)
        self.loaded(link)
        os.lchown(link, NOBODY, NOBODY)
        self.refused(link, "the link %s, in the sticky folder %s, belongs to uid %d (nobody), "
                     "not to root" % (link, shared, NOBODY))
        os.remove(link)
        # A root-owned link in a root folder that leads through another user's folder.
        theirs = self.path("theirs")
        os.mkdir(theirs)
        os.chown(theirs, NOBODY, NOBODY)
        shutil.copyfile(plugin, os.path.join(theirs, PLUGIN_NAME))
        os.symlink("../theirs/" + PLUGIN_NAME, self.path("real", "via.so"))
        self.refused(self.path("real", "via.so"), "the folder %s belongs to uid %d (nobody), not "
                     "to root" % (theirs, NOBODY))
        # A name without a folder is judged from the current folder up.
        self.refused("./" + PLUGIN_NAME, "the folder %s belongs to uid %d (nobody), not to root"
                     % (theirs, NOBODY), cwd=theirs)

    @unittest.skipIf(EMULATED, "skipped: a copy of camhost run without the emulator")
    def test_the_default_lookup_is_judged_too(self):
        plugin = self.plugin_in("x", "lib")
        os.makedirs(self.path("x", "bin"))
        os.chmod(self.path("x", "bin"), 0o755)
        camhost = self.path("x", "bin", "camhost")
        shutil.copy(os.environ["CAMHOST"], camhost)
        self.assertEqual(self.run_camhost(camhost=camhost).returncode, EXIT_ACCEPTED)
        os.chown(plugin, NOBODY, NOBODY)
        result = self.run_camhost(camhost=camhost)
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        self.assertIn("the file %s belongs to uid %d" % (plugin, NOBODY), result.stderr.decode())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
