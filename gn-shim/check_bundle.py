#!/usr/bin/env python3
"""Checks bundle.json against the component's GN files and an off-device GN output folder.

  gn-shim/check_bundle.py OUT_DIR

- version: the project's (CMakeLists.txt project(... VERSION x.y.z));
- component name and subsystem: cam_part_name / cam_subsystem_name of cam_k402mbqnv.gni;
- component.features: exactly the GN arguments that cam_k402mbqnv.gni declares;
- deps.components: exactly the components that the BUILD.gn files name in external_deps;
- every GN label of build.sub_component / inner_kits / test: a target of the GN build;
- every inner kit's header_files: exactly the headers under its header_base;
- the component's GN files name their own targets and files relatively: in a device tree "//"
  is the tree's root, so only the platform's //build/... may be named from there.
"""
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def gn_string(text, name):
    match = re.search(r'^%s = "([^"]*)"' % re.escape(name), text, re.M)
    return match.group(1) if match else None


def component_gn_files():
    # The component's own files: everything but the off-device setup and build trees.
    for path in sorted(ROOT.rglob("*.gn*")):
        relative = path.relative_to(ROOT)
        if relative.parts[0] not in ("gn-shim", "build") and path.suffix in (".gn", ".gni"):
            yield path


def external_components():
    # "component:module" strings; relative labels (":x", "..:x") start otherwise.
    names = set()
    for path in component_gn_files():
        names.update(re.findall(r'"([a-z][a-z0-9_]*):[A-Za-z0-9_]+"', path.read_text()))
    return names


def absolute_labels():
    # Outside comments, a string that starts with "//" but not "//build/".
    found = []
    for path in component_gn_files():
        for number, line in enumerate(path.read_text().split("\n"), 1):
            code = line.split("#", 1)[0]
            if re.search(r'"//(?!build/)', code):
                found.append("%s:%d: %s" % (path.relative_to(ROOT), number, line.strip()))
    return found


def main(out_dir):
    bundle = json.loads((ROOT / "bundle.json").read_text())
    component = bundle["component"]
    errors = []

    def expect(what, found, wanted):
        if found != wanted:
            errors.append("%s: bundle.json has %r, expected %r" % (what, found, wanted))

    version = re.search(r"project\(\S+ VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text())
    expect("version", bundle["version"], version.group(1))
    settings = (ROOT / "cam_k402mbqnv.gni").read_text()
    expect("component.name", component["name"], gn_string(settings, "cam_part_name"))
    expect("component.subsystem", component["subsystem"],
           gn_string(settings, "cam_subsystem_name"))
    # A product sets the component's features by name: they are its GN arguments.
    arguments = re.search(r"^declare_args\(\) \{\n(.*?)^\}", settings, re.M | re.S)
    expect("component.features", sorted(component["features"]),
           sorted(re.findall(r"^  (\w+) =", arguments.group(1) if arguments else "", re.M)))
    expect("deps.components", sorted(component["deps"]["components"]),
           sorted(external_components()))

    # Labels are the device tree's: //<destPath>/<dir>:<name>; here the component is the root.
    prefix = "//" + bundle["segment"]["destPath"]
    build = component["build"]
    labels = build["sub_component"] + build["test"] + [kit["name"] for kit in build["inner_kits"]]
    listing = subprocess.run(["gn", "ls", "--root=.", "--dotfile=gn-shim/.gn", out_dir],
                             cwd=ROOT, check=True, capture_output=True, text=True)
    targets = set(listing.stdout.split())
    for label in labels:
        if not label.startswith(prefix):
            errors.append("%s: not under %s" % (label, prefix))
            continue
        local = "//" + label[len(prefix):].lstrip("/")
        if local not in targets:
            errors.append("%s: no GN target %s" % (label, local))
    for kit in build["inner_kits"]:
        base = ROOT / kit["header"]["header_base"][len(prefix):].lstrip("/")
        # The interface is every header under header_base: one left out is one integrators
        # cannot include.
        expect("%s header_files" % kit["name"], sorted(kit["header"]["header_files"]),
               sorted(path.name for path in base.glob("*.h")))

    errors += ["%s: an absolute label, which names another place in a device tree" % line
               for line in absolute_labels()]

    for error in errors:
        print("check_bundle: " + error, file=sys.stderr)
    if not errors:
        print("bundle.json agrees with the GN files (%d labels, %d components)"
              % (len(labels), len(component["deps"]["components"])))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
