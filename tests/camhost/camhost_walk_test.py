#!/usr/bin/env python3
"""camhost's batch walk under hostile trees and names: links out of the tree and loops, a tree
deeper than PATH_MAX, entries swapped for links after the walk, and names with control
characters or bytes that are not UTF-8 in every output format.

    camhost_walk_test.py [TestClass ...]
CAMHOST and CAMHOST_EMULATOR come from the environment, as for camhost_batch_test.py.
"""
import fcntl
import json
import os
import resource
import select
import shutil
import subprocess
import sys
import unittest

from camhost_batch_test import (EXIT_TROUBLE, IMAGE_SIZE, VALID, Scratch, camhost_command,
                                csv_rows, default_plugin, make_image, parse_jsonl, run, write)

PATH_MAX = 4096


class Walk(Scratch):
    def test_links_are_followed_only_inside_the_tree(self):
        # in2 shares its first letters with in: outside all the same.
        write(self.path("in", "a", "b", "image.otp"), VALID)
        write(self.path("in", "real", "x.otp"), VALID)  # reached first through alias/
        write(self.path("in", "z_chain.otp"), VALID)
        write(self.path("in2", "x.otp"), make_image(serial=b"SIBLING"))
        links = [
            # (link in in/, its target, verdict or None when not listed, problem)
            ("a/b/up", "../..", "bad input", "directory loop: leads back to " + self.path("in")),
            ("a/b/z_same.otp", "image.otp", None, None),  # listed once, as image.otp
            ("abs", "/", "bad input", "symbolic link to /, outside %s; not followed" %
             self.path("in")),
            ("alias", "real", None, None),
            ("back", "../in", "bad input", "directory loop: leads back to " + self.path("in")),
            ("b_long.otp", "./" * 130 + "a/b/image.otp", None, None),  # a text of 273 bytes
            ("in_again.otp", "../in/a/b/image.otp", None, None),
            # 40 links in a row, as many as the kernel follows: l00 leads to z_chain.otp.
            ("l00", "l01", "accepted", ""),
        ] + [("l%02d" % i, "l%02d" % (i + 1), None, None) for i in range(1, 39)] + [
            ("l39", "z_chain.otp", None, None),
            ("s_finished", "real", None, None),  # a sibling walked already: no loop
            ("s_slash", "real/", None, None),
            ("to_sibling.otp", "../in2/x.otp", "bad input",
             "symbolic link to ../in2/x.otp, outside %s; not followed" % self.path("in")),
            ("to_sibling_dir", "../in2", "bad input",
             "symbolic link to ../in2, outside %s; not followed" % self.path("in")),
            ("via_sibling.otp", "../in2/../in/a/b/image.otp", None, None),
            ("zz_nowhere.otp", "absent.otp", "bad input",
             "symbolic link that leads nowhere (No such file or directory)"),
        ]
        for name, target, _, _ in links:
            os.symlink(target, self.path("in", name))
        result = run("--format", "csv", self.path("in"))
        self.assertEqual(result.returncode, EXIT_TROUBLE, result.stderr)
        rows = {os.path.relpath(row["path"], self.path("in")): row
                for row in csv_rows(result.stdout)}
        expected = {name: (verdict, problem) for name, _, verdict, problem in links if verdict}
        expected["a/b/image.otp"] = ("accepted", "")
        expected["alias/x.otp"] = ("accepted", "")
        self.assertEqual(sorted(rows), sorted(expected))
        for name, (verdict, problem) in expected.items():
            self.assertEqual(rows[name]["verdict"], verdict, name)
            self.assertEqual(rows[name]["problem"],
                             problem and self.path("in", name) + ": " + problem, name)

    DEEP_NAME = "d" * 100

    def deep_tree(self, depth, images):
        """in/ and `depth` levels of 100-byte names below it; `images` maps a level to the
        names of images written there (0 is in/ itself). Each level's images are listed after
        the levels below it ('d' < 'i', 'm'), so the walk and the worker climb back up to them.
        Returns the path of a level, as a function of it."""
        fd = os.open(self.dir, os.O_RDONLY)
        os.mkdir("in", dir_fd=fd)
        for level in range(depth + 1):
            parent = fd
            fd = os.open("in" if level == 0 else self.DEEP_NAME, os.O_RDONLY, dir_fd=parent)
            os.close(parent)
            if level < depth:
                os.mkdir(self.DEEP_NAME, dir_fd=fd)
            for name in images.get(level, []):
                image = os.open(name, os.O_WRONLY | os.O_CREAT, dir_fd=fd)
                os.write(image, make_image(serial=name.encode()))
                os.close(image)
        os.close(fd)
        return lambda level: self.path("in", *[self.DEEP_NAME] * level)

    def open_level(self, level):
        fd = os.open(self.path("in"), os.O_RDONLY)
        for _ in range(level):
            parent = fd
            fd = os.open(self.DEEP_NAME, os.O_RDONLY, dir_fd=parent)
            os.close(parent)
        return fd

    def test_a_tree_deeper_than_path_max_and_than_descriptors_allow(self):
        # 150 levels: 15 KB paths, and more levels than the 128 descriptors camhost may open
        # here. Images at the top, on either side of the levels whose descriptors are kept,
        # and at the bottom.
        levels = (0, 63, 64, 65, 150)
        level_path = self.deep_tree(150, {level: ["img%03d.otp" % level] for level in levels})
        expected = [os.path.join(level_path(level), "img%03d.otp" % level)
                    for level in reversed(levels)]
        self.assertGreater(len(expected[0]), 3 * PATH_MAX)
        # And 150 directories side by side after them, each one closed for the next.
        siblings = ["s%03d" % i for i in range(150)]
        for name in siblings:
            write(self.path("in", name, name + ".otp"), make_image(serial=name.encode()))
        expected += [self.path("in", name, name + ".otp") for name in siblings]

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (128, 128))

        for jobs in ("1", "3"):
            result = subprocess.run(
                camhost_command() + ["-j", jobs, "--format", "csv", self.path("in")],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                preexec_fn=few_descriptors)
            self.assertEqual(result.returncode, 0, result.stderr[-300:])
            rows = csv_rows(result.stdout)
            self.assertEqual([row["path"] for row in rows], expected)
            self.assertEqual([row["serial_number"] for row in rows],
                             ["img%03d.otp" % level for level in reversed(levels)] + siblings)

    def test_a_directory_moved_under_the_worker(self):
        # The worker judges the images at level 100 first, then climbs to level 70 through
        # "..". Level 80 is moved away meanwhile (held back by the output pipe, as below), so
        # ".." of it leads elsewhere: that is noticed, and level 70 is found again by name.
        fillers = ["m%04d.otp" % i for i in range(1000)]
        level_path = self.deep_tree(100, {100: fillers, 70: ["img070.otp"]})
        # Before those, the images of in/target through a link at level 100: the move comes
        # while the worker is there, and level 100 is still open for its climb back.
        linked = ["t%03d.otp" % i for i in range(300)]
        for name in linked:
            write(self.path("in", "target", name), VALID)
        level_100 = self.open_level(100)
        os.symlink(self.path("in", "target"), "a_link", dir_fd=level_100)
        os.close(level_100)
        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
        process = subprocess.Popen(
            camhost_command() + ["-j", "1", "--format", "jsonl", self.path("in")],
            stdout=write_end, stderr=subprocess.PIPE)
        os.close(write_end)
        self.assertTrue(select.select([read_end], [], [], 300)[0], "no output")
        above, top = self.open_level(79), os.open(self.path("in"), os.O_RDONLY)
        os.rename(self.DEEP_NAME, "moved", src_dir_fd=above, dst_dir_fd=top)
        os.close(above)
        os.close(top)
        with os.fdopen(read_end, "rb") as stdout:
            records = parse_jsonl(stdout.read())
        process.wait(timeout=300)
        process.stderr.close()
        self.assertEqual([r["image"]["source"] for r in records[:-1]],
                         [os.path.join(level_path(100), "a_link", name) for name in linked] +
                         [os.path.join(level_path(100), name) for name in fillers] +
                         [os.path.join(level_path(70), "img070.otp")])
        self.assertEqual({r["result"] for r in records[:-1]}, {"accepted"})

    def test_entries_swapped_for_links_after_the_walk_are_not_followed(self):
        # The output's own pipe holds the batch between its walk and its last images: camhost
        # cannot write more than a pipe, its worker's pipe and a buffer or two ahead of what is
        # read (about 140 KB, some 60 JSON lines), so 1000 images before the swapped entries
        # leave room for the swap after the first output, which comes after the walk.
        for i in range(1000):
            write(self.path("in", "a", "m%04d.otp" % i), VALID)
        outside = make_image(serial=b"OUTSIDE")
        write(self.path("elsewhere", "z.otp"), outside)
        write(self.path("elsewhere", "zdir", "z.otp"), outside)
        write(self.path("in", "z.otp"), VALID)
        write(self.path("in", "zdir", "z.otp"), VALID)
        write(self.path("in", "zdir_renewed", "z.otp"), VALID)
        write(self.path("elsewhere", "zdir_renewed", "z.otp"), outside)
        # Listed under the link's name, which comes first: zreal.otp is then the same file.
        os.symlink("zreal.otp", self.path("in", "z0_link.otp"))
        write(self.path("in", "zreal.otp"), VALID)
        write(self.path("in", "zz_untouched.otp"), make_image(serial=b"UNTOUCHED"))
        write(self.path("top.otp"), make_image(serial=b"TOP"))
        # A link given as PATH is the user's own: followed.
        write(self.path("linked.otp"), make_image(serial=b"LINKED"))
        os.symlink("linked.otp", self.path("top_link.otp"))

        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
        process = subprocess.Popen(
            camhost_command() + ["-j", "1", "--format", "jsonl", self.path("in"),
                                 self.path("top.otp"), self.path("top_link.otp")],
            stdout=write_end, stderr=subprocess.PIPE)
        os.close(write_end)
        self.assertTrue(select.select([read_end], [], [], 300)[0], "no output")
        # A file, a directory, the PATH given and the target of a link the walk followed: each
        # now a link out of the tree.
        for entry, target in (("in/z.otp", "elsewhere/z.otp"), ("in/zdir", "elsewhere/zdir"),
                              ("top.otp", "elsewhere/z.otp"),
                              ("in/z0_link.otp", "elsewhere/z.otp")):
            os.rename(self.path(entry), self.path(entry + ".before"))
            os.symlink(self.path(target), self.path(entry))
        # A directory renamed away, and another one put under its name.
        os.rename(self.path("in/zdir_renewed"), self.path("in/zdir_renewed.before"))
        os.rename(self.path("elsewhere/zdir_renewed"), self.path("in/zdir_renewed"))
        with os.fdopen(read_end, "rb") as stdout:
            records = parse_jsonl(stdout.read())
        process.wait(timeout=300)
        self.assertEqual(process.returncode, EXIT_TROUBLE, process.stderr.read())
        process.stderr.close()
        swapped = {record["image"]["source"]: record for record in records[1000:-1]}
        self.assertEqual(sorted(swapped), [self.path(p) for p in (
            "in/z.otp", "in/z0_link.otp", "in/zdir/z.otp", "in/zdir_renewed/z.otp",
            "in/zz_untouched.otp", "top.otp", "top_link.otp")])
        link_now = "a symbolic link now, not when the batch began; not followed"
        problems = {
            "in/z.otp": self.path("in/z.otp") + ": " + link_now,
            "in/zdir/z.otp": self.path("in/zdir/z.otp") + ": " + self.path("in/zdir") + ": " +
            link_now,
            "in/zdir_renewed/z.otp": self.path("in/zdir_renewed/z.otp") + ": " +
            self.path("in/zdir_renewed") + ": another directory than when the batch began; "
            "not followed",
            "top.otp": self.path("top.otp") + ": " + link_now,
            "in/z0_link.otp": self.path("in/z0_link.otp") + ": a symbolic link that leads to "
            "another file than when the batch began; not followed",
        }
        for entry, problem in problems.items():
            record = swapped[self.path(entry)]
            self.assertEqual((record["result"], record.get("problem")), ("bad input", problem))
        for entry, serial in (("in/zz_untouched.otp", "UNTOUCHED"), ("top_link.otp", "LINKED")):
            self.assertEqual(swapped[self.path(entry)]["serialNumber"]["text"], serial)
        self.assertNotIn("OUTSIDE", json.dumps(records))


class Names(Scratch):
    """Names with control characters, backslashes and bytes that are not UTF-8: escaped as
    `ls -b` does in text and the stderr summary, kept byte for byte in CSV, and in JSON with
    the bytes beside any path that is not UTF-8."""

    # (name, as text shows it); each a valid image with the same serial number and fuse id.
    NAMES = [
        (b"back\\nslash.otp", rb"back\\nslash.otp"),  # a backslash and an n: no newline
        (b"back\\slash.otp", rb"back\\slash.otp"),
        (b"bell\x07form\x0cvtab\x0bback\x08.otp", rb"bell\aform\fvtab\vback\b.otp"),
        (b"c1-\xc2\x9b.otp", rb"c1-\302\233.otp"),  # U+009B, a terminal's CSI
        (b"carriage\rreturn.otp", rb"carriage\rreturn.otp"),
        (b"comma, \"quote\" space.otp", b"comma, \"quote\" space.otp"),
        (b"del\x7f.otp", rb"del\177.otp"),
        (b"escape\x1b[31mred.otp", rb"escape\033[31mred.otp"),
        (b"lone-\x80.otp", rb"lone-\200.otp"),  # a continuation byte with no lead byte
        (b"lookalike-\xc3\xa9.otp", b"lookalike-\xc3\xa9.otp"),  # the UTF-8 one of the two
        (b"lookalike-\xe9.otp", rb"lookalike-\351.otp"),  # Latin-1: in JSON the same string
        (b"new\nline.otp", rb"new\nline.otp"),
        (b"no-break\xc2\xa0space.otp", b"no-break\xc2\xa0space.otp"),  # U+00A0, past C1
        (b"tab\there.otp", rb"tab\there.otp"),
        (b"truncated-\xc3", rb"truncated-\303"),
    ]
    SHORT = (b"short\n\xff.otp", rb"short\n\377.otp")  # bad input: 1024 bytes

    def setUp(self):
        super().setUp()
        self.root = os.fsencode(self.path("in"))
        for name, _ in self.NAMES:
            write(os.path.join(self.root, name), VALID)
        write(os.path.join(self.root, self.SHORT[0]), b"\0" * 1024)
        self.all = sorted(self.NAMES + [self.SHORT])
        self.judged = [os.path.join(self.root, name) for name, _ in self.NAMES]

    def shown(self, escaped):
        return self.root + b"/" + escaped

    def test_text_table_and_summary_escape_names(self):
        result = run(self.path("in"))
        self.assertEqual(result.returncode, EXIT_TROUBLE)
        lines = result.stdout.split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines), 1 + len(self.all) + 1, result.stdout)
        start = lines[0].index(b"path")
        for line, (name, escaped) in zip(lines[1:], self.all):
            if name == self.SHORT[0]:  # the problem in place of the path, naming it
                self.assertEqual(line[start:], self.shown(escaped) +
                                 b": 1024 bytes; an OTP image of this module is 57432 bytes")
            else:
                self.assertEqual(line[start:], self.shown(escaped))
        listed = b"".join(b"    " + self.shown(escaped) + b"\n" for _, escaped in self.NAMES)
        self.assertIn(b'serial number "TEST-SERIAL-0001" on %d images:\n' % len(self.NAMES) +
                      listed + b"camhost: fuse id ", result.stderr)
        self.assertTrue(result.stderr.endswith(listed), result.stderr)

    def test_csv_keeps_the_bytes(self):
        result = run("--format", "csv", self.path("in"))
        rows = csv_rows(result.stdout)
        self.assertEqual([os.fsencode(row["path"]) for row in rows],
                         [os.path.join(self.root, name) for name, _ in self.all])
        short = os.path.join(self.root, self.SHORT[0])
        self.assertEqual([os.fsencode(row["problem"]) for row in rows if row["problem"]],
                         [short + b": 1024 bytes; an OTP image of this module is 57432 bytes"])

    def test_json_adds_the_bytes_of_a_path_that_is_not_utf8(self):
        def utf8(path):
            try:
                path.decode("utf-8")
                return True
            except UnicodeDecodeError:
                return False

        result = run("--format", "jsonl", self.path("in"))
        records = parse_jsonl(result.stdout)
        for record, (name, _) in zip(records, self.all):
            path = os.path.join(self.root, name)
            image = record["image"]
            if utf8(path):
                self.assertEqual(image["source"].encode(), path)
                self.assertNotIn("sourceHex", image)
            else:
                self.assertEqual(bytes.fromhex(image["sourceHex"]), path)
        # The look-alikes: the same string, told apart by the bytes beside one of them.
        latin1, lookalike = (records[[n for n, _ in self.all].index(name)]["image"]
                             for name in (b"lookalike-\xe9.otp", b"lookalike-\xc3\xa9.otp"))
        self.assertEqual(latin1["source"], lookalike["source"])
        self.assertNotEqual(latin1, lookalike)

        duplicate = records[-1]["summary"]["duplicateSerialNumbers"][0]
        self.assertEqual(len(duplicate["paths"]), len(self.judged))
        self.assertEqual(duplicate["pathsHex"],
                         [None if utf8(path) else path.hex() for path in self.judged])

        # One image: the text report escapes the name, --json carries its bytes.
        image = os.path.join(self.root, b"lookalike-\xe9.otp")
        single = run(os.fsdecode(image))
        self.assertIn(b"\nimage            " + self.shown(rb"lookalike-\351.otp") +
                      b", %d bytes\n" % IMAGE_SIZE, single.stdout)
        facts = json.loads(run("--json", os.fsdecode(image)).stdout)
        self.assertEqual(bytes.fromhex(facts["image"]["sourceHex"]), image)

    def test_the_plugin_path_is_escaped_and_its_bytes_given(self):
        plugin = os.path.join(os.fsencode(self.dir), b"plug\n-\xe9.so")
        shutil.copyfile(default_plugin(), plugin)
        shown = os.fsencode(self.dir) + rb"/plug\n-\351.so"
        argument = ("--plugin", os.fsdecode(plugin))
        version = run("--version", *argument)
        self.assertIn(b" (plug-in " + shown + b", build-id word 0x", version.stdout)
        self.assertTrue(run("--formats", *argument).stdout.startswith(b"plug-in " + shown + b"\n"))
        self.assertTrue(run(*argument).stdout.startswith(b"plug-in          " + shown + b"\n"))
        # JSON: the bytes beside the string, "pluginHex" in the dictionary's flat object.
        dictionary = json.loads(run("--formats", "--json", *argument).stdout)
        self.assertEqual(bytes.fromhex(dictionary["pluginHex"]), plugin)
        facts = json.loads(run("--json", *argument).stdout)
        self.assertEqual(bytes.fromhex(facts["plugin"]["pathHex"]), plugin)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
