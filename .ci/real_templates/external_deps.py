#!/usr/bin/env python3
"""external_deps without the platform's gn fork.

The platform's templates hand external_deps and public_external_deps to GN's own targets, and
only the platform's gn reads them there; upstream gn stops with "Assignment had no effect". Two
parts, both for the CI stage on the real templates:

- patch_cxx_gni(text): build/templates/cxx/cxx.gni with the two variables kept out of the
  forward into the four GN targets the templates make (executable, shared_library,
  static_library, source_set), and resolved in each by this script run at gn time;
- `external_deps.py INNER_KITS_INFO TOOLCHAIN [--private ENTRY...] [--public ENTRY...]`: each
  "component:module" entry mapped to its inner kit's label through the loader's
  build_configs/parts_info/inner_kits_info.json (the components the product lists, and the
  inner kits their bundle.json files name), in the asking target's toolchain; printed as the
  JSON scope {deps, public_deps}. An entry no component gives stops gn, as on the device.

This is our reconstruction of the fork's resolution, not the fork's own.
"""
import json
import re
import sys
from pathlib import Path

TARGETS = ['executable("${target_name}")', 'shared_library("${target_name}")',
           "static_library(target_name)", "source_set(target_name)"]

RESOLVE = """\
    # [real-templates] external_deps resolved here, upstream gn does not read them
    if (defined(invoker.external_deps) || defined(invoker.public_external_deps)) {
      _resolve_args = [
        rebase_path("$root_build_dir/build_configs/parts_info/inner_kits_info.json"),
        current_toolchain,
      ]
      if (defined(invoker.external_deps)) {
        _resolve_args += [ "--private" ] + invoker.external_deps
      }
      if (defined(invoker.public_external_deps)) {
        _resolve_args += [ "--public" ] + invoker.public_external_deps
      }
      _resolved = exec_script("%s", _resolve_args, "json")
      if (!defined(deps)) {
        deps = []
      }
      deps += _resolved.deps
      if (!defined(public_deps)) {
        public_deps = []
      }
      public_deps += _resolved.public_deps
    }
""" % Path(__file__).resolve()


def patch_cxx_gni(text):
    """The file changed, or unchanged when any of the four targets is not found as expected."""
    for head in TARGETS:
        forward = re.compile(r"(\n  %s \{\n    forward_variables_from\(invoker,\n\s*\"\*\",\n\s*\[\n)"
                             r"(.*?\]\)\n)" % re.escape(head), re.S)
        found = forward.findall(text)
        if len(found) != 1:
            return text
        start, names = found[0]
        indent = re.match(r"\s*", names).group(0)
        kept = '%s"external_deps",\n%s"public_external_deps",\n' % (indent, indent)
        text = text.replace(start + names, start + kept + names + RESOLVE, 1)
    return text


def resolve(inner_kits_file, toolchain, entries):
    kits = json.loads(Path(inner_kits_file).read_text())
    result = {"deps": [], "public_deps": []}
    kind = "deps"
    for entry in entries:
        if entry in ("--private", "--public"):
            kind = "deps" if entry == "--private" else "public_deps"
            continue
        component, _, module = entry.partition(":")
        kit = kits.get(component, {}).get(module)
        if kit is None:
            sys.exit('external_deps entry "%s": no component "%s" of the product has an inner '
                     'kit "%s" (%s)' % (entry, component, module, inner_kits_file))
        result[kind].append("%s(%s)" % (kit["label"], toolchain))
    print(json.dumps(result))


if __name__ == "__main__":
    resolve(sys.argv[1], sys.argv[2], sys.argv[3:])
