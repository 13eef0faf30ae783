#!/usr/bin/env python3
"""Checks bundle.json and the product-side files as a device tree's build does.

  gn-shim/check_bundle.py OUT_DIR     (an off-device GN output folder of this component)

The product-side files are the JSON blocks of docs/integration.md, as an integrator copies them:
the subsystem_config_overlay.json entry and the config.json entry ("subsystems").

The build's hard rules:
- component.name, component.subsystem and component.build are there; build has sub_component
  (or modules / group_type);
- every feature name, in bundle.json and in the product's config.json, starts with the
  component's name ("-" as "_") and "_";
- an inner_kits entry is a GN label, with a header_base when it lists headers;
- every component named in the GN files' external_deps is in deps.components and is not the
  component itself; every //third_party/<name> label is in deps.third_party;
- the bundle lies in a folder of its subsystem: here one that the product's
  subsystem_config_overlay.json adds, under vendor/ or device/, and the product's config.json
  lists the component under that subsystem;
- the labels of build.sub_component, inner_kits and test name targets (GN stops otherwise), and
  the component's GN files name nothing absolute but the platform's //build/ ("//" is the device
  tree's root, so any other absolute label points elsewhere there).
The platform's bundle checker:
- name matches ^@[a-z]+/([a-z][a-z0-9_]{1,62})$ and its last part is component.name;
- segment.destPath is not empty and relative;
- adapted_system_type holds at most three of mini, small, standard;
- rom and ram are a number with KB, KByte, MB or MByte; rom >= 0, ram > 0.
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INTEGRATION = ROOT / "docs" / "integration.md"

NAME_PATTERN = re.compile(r"^@[a-z]+/([a-z][a-z0-9_]{1,62})$")
SIZE_PATTERN = re.compile(r"^(\d+(?:\.\d+)?)(KB|KByte|MB|MByte)$")
SYSTEM_TYPES = {"mini", "small", "standard"}


def component_gn_files():
    # The component's own files: everything but the off-device setup and build trees.
    for path in sorted(ROOT.rglob("*.gn*")):
        relative = path.relative_to(ROOT)
        if relative.parts[0] not in ("gn-shim", "build") and path.suffix in (".gn", ".gni"):
            yield path


def gn_code_lines():
    # (file, line number, line without its comment) of every component GN file.
    for path in component_gn_files():
        for number, line in enumerate(path.read_text().split("\n"), 1):
            yield path.relative_to(ROOT), number, line.split("#", 1)[0]


def external_components():
    # "component:module" strings; labels (":x", "..:x", "//x:y") start otherwise.
    names = set()
    for _, _, code in gn_code_lines():
        names.update(re.findall(r'"([a-z][a-z0-9_]*):[A-Za-z0-9_]+"', code))
    return names


def check_bundle(bundle, errors):
    component = bundle.get("component", {})
    for key in ("name", "subsystem", "build"):
        if key not in component:
            errors.append("component.%s: missing" % key)
    name = component.get("name", "")
    build = component.get("build", {})
    if not any(key in build for key in ("sub_component", "modules", "group_type")):
        errors.append("component.build: no sub_component, modules or group_type")

    match = NAME_PATTERN.match(bundle.get("name", ""))
    if not match:
        errors.append("name %r: not @<org>/<component>" % bundle.get("name"))
    elif match.group(1) != name:
        errors.append("name %r: its last part is not component.name %r" % (bundle["name"], name))

    dest = bundle.get("segment", {}).get("destPath", "")
    if not dest or dest.startswith("/"):
        errors.append("segment.destPath %r: not a relative path" % dest)

    types = component.get("adapted_system_type", [])
    if not types or len(types) > 3 or len(set(types)) != len(types) or set(types) - SYSTEM_TYPES:
        errors.append("adapted_system_type %r: not up to three of %s"
                      % (types, ", ".join(sorted(SYSTEM_TYPES))))

    for key in ("rom", "ram"):
        size = SIZE_PATTERN.match(str(component.get(key, "")))
        if not size:
            errors.append("%s %r: not a number with KB, KByte, MB or MByte" % (key, component.get(key)))
        elif key == "ram" and float(size.group(1)) == 0:
            errors.append("ram %r: not above 0" % component[key])

    check_features("component.features", component.get("features", []), name, errors)

    for kit in build.get("inner_kits", []):
        label = kit.get("name", "")
        if not label.startswith("//") or ":" not in label:
            errors.append("inner_kits %r: not a GN label" % label)
        header = kit.get("header", {})
        if header.get("header_files") and not header.get("header_base"):
            errors.append("inner_kits %s: header_files without a header_base" % label)

    deps = component.get("deps", {})
    listed = set(deps.get("components", []))
    for external in sorted(external_components()):
        if external == name:
            errors.append("external_deps names the component itself (%s)" % external)
        elif external not in listed:
            errors.append("external_deps names %s, which deps.components lacks" % external)
    third_party = set(deps.get("third_party", []))
    for path, number, code in gn_code_lines():
        for library in re.findall(r'"//third_party/([^/:"]+)', code):
            if library not in third_party:
                errors.append("%s:%d: //third_party/%s is not in deps.third_party"
                              % (path, number, library))


def check_features(where, features, name, errors):
    prefix = name.replace("-", "_") + "_"
    for feature in features:
        if not feature.startswith(prefix):
            errors.append("%s %r: does not start with %r" % (where, feature, prefix))


def product_files():
    # (overlay, config) from the ```json blocks of the integration document (but its init
    # configuration, the one with "jobs").
    blocks = [json.loads(block) for block in
              re.findall(r"^```json\n(.*?)^```$", INTEGRATION.read_text(), re.M | re.S)]
    blocks = [block for block in blocks if "jobs" not in block]
    configs = [block for block in blocks if "subsystems" in block]
    overlays = [block for block in blocks if "subsystems" not in block]
    if len(configs) != 1 or len(overlays) != 1:
        raise SystemExit("check_bundle: %s: not one overlay and one config.json block"
                         % INTEGRATION.relative_to(ROOT))
    return overlays[0], configs[0]


def check_product(bundle, errors):
    component = bundle["component"]
    dest = bundle["segment"]["destPath"].strip("/")
    overlay, config = product_files()
    entry = overlay.get(component["subsystem"])
    paths = [] if entry is None else entry.get("path", [])
    paths = [paths] if isinstance(paths, str) else paths
    if entry is None or entry.get("name") != component["subsystem"]:
        errors.append("subsystem_config_overlay.json: no entry %r" % component["subsystem"])
    for path in paths:
        if path.split("/")[0] not in ("vendor", "device"):
            errors.append("subsystem_config_overlay.json: %s is not under vendor/ or device/" % path)
    if not any(dest == path.strip("/") or dest.startswith(path.strip("/") + "/") for path in paths):
        errors.append("subsystem_config_overlay.json: no folder of %s holds %s"
                      % (component["subsystem"], dest))

    entries = [part for subsystem in config.get("subsystems", [])
               if subsystem.get("subsystem") == component["subsystem"]
               for part in subsystem.get("components", [])
               if part.get("component") == component["name"]]
    if len(entries) != 1:
        errors.append("config.json: the component is not listed once under %s"
                      % component["subsystem"])
    for part in entries:
        names = [feature.split("=", 1)[0].strip() for feature in part.get("features", [])]
        check_features("config.json feature", names, component["name"], errors)


def check_labels(bundle, out_dir, errors):
    # Labels are the device tree's: //<destPath>/<dir>:<name>; here the component is the root.
    prefix = "//" + bundle["segment"]["destPath"].strip("/")
    build = bundle["component"]["build"]
    labels = (build.get("sub_component", []) + build.get("test", [])
              + [kit["name"] for kit in build.get("inner_kits", [])])
    listing = subprocess.run(["gn", "ls", "--root=.", "--dotfile=gn-shim/.gn", out_dir],
                             cwd=ROOT, check=True, capture_output=True, text=True)
    targets = set(listing.stdout.split())
    for label in labels:
        if label != prefix and not label.startswith(prefix + "/") and \
                not label.startswith(prefix + ":"):
            errors.append("%s: not under %s" % (label, prefix))
            continue
        local = "//" + label[len(prefix):].lstrip("/")
        if local not in targets:
            errors.append("%s: no GN target %s" % (label, local))
    for path, number, code in gn_code_lines():
        if re.search(r'"//(?!build/)', code):
            errors.append("%s:%d: an absolute label, which names another place in a device tree"
                          % (path, number))
    return labels


def main(out_dir):
    bundle = json.loads((ROOT / "bundle.json").read_text())
    errors = []
    check_bundle(bundle, errors)
    labels = []
    if not errors:
        check_product(bundle, errors)
        labels = check_labels(bundle, out_dir, errors)
    for error in errors:
        print("check_bundle: " + error, file=sys.stderr)
    if not errors:
        print("bundle.json and the product files pass the device build's rules (%d labels, %d components)"
              % (len(labels), len(bundle["component"]["deps"]["components"])))
    return 1 if errors else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir", metavar="OUT_DIR",
                        help="an off-device GN output folder of this component (gn gen has run)")
    sys.exit(main(parser.parse_args().out_dir))
