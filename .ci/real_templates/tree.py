#!/usr/bin/env python3
"""Lays out a minimal device source tree around the component for the platform's real build.

    tree.py PLATFORM_DIR COMPONENT_DIR TREE

PLATFORM_DIR holds the platform's build repository (build/) and its product definitions
(productdefine_common/), unmodified; COMPONENT_DIR is this repository (its tracked files, as they
are in the working tree, are copied). TREE is made afresh. It gets:
- build/ and productdefine/common/ from PLATFORM_DIR, with the changes Debian's gn forces (the
  CHANGES table; each one fails the layout when it no longer applies, and CHANGES.txt lists them);
- the component at its bundle.json's segment.destPath (the path docs/integration.md names);
- stub components for the component's external deps, compiling the component's own stand-ins;
- the labels of other repositories that //build names, as empty groups;
- prebuilts: links to this machine's gn, ninja, clang, LLVM tools and python3;
- three products: a device product (arm64) as docs/integration.md configures it, a host product
  (x86_64) that builds and runs the unit tests, and a device product for the template probes
  of gn-shim/probes.
"""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # it imports modules of the source tree: no __pycache__ there
import external_deps  # noqa: E402 (beside this file, after the line above)

# The products: (name, kind, board). A device product's output folder is out/<board>, so each
# device product has a board of its own.
DEVICE_PRODUCT = ("k402dev", "device", "k402board")
HOST_PRODUCT = ("k402host", "host", None)
PROBE_PRODUCT = ("k402probe", "device", "probeboard")
COMPANY = "example"

# The components the component's external_deps name, as stubs at the platform's usual path:
# (component, subsystem, folder, inner kit target, our stand-in it compiles, extra GN lines).
# HiLog and the task runtime are named lib<name>.so on the device, the bounds-checking library
# keeps the platform's default *.z.so.
STUBS = [
    ("hilog", "hiviewdfx", "base/hiviewdfx/hilog", "interfaces/native/innerkits:libhilog",
     "platform/hilog/hilog_standin.cpp", ['output_extension = "so"']),
    ("ffrt", "resourceschedule", "foundation/resourceschedule/ffrt", ":libffrt",
     "platform/ffrt/ffrt_standin.cpp", ['output_extension = "so"']),
    ("bounds_checking_function", "thirdparty", "third_party/bounds_checking_function",
     ":libsec_shared", "platform/boundscheck/securec.cpp",
     ['cflags = [ "-fvisibility=hidden" ]  # only the C functions are exported']),
]
GOOGLETEST = ("googletest", "thirdparty", "third_party/googletest")
GOOGLETEST_SOURCES = "/usr/src/googletest"  # Debian's package googletest

# Labels of other repositories that the gn root (//build/core/gn/BUILD.gn) and the default deps
# name: empty groups.
EMPTY_GROUPS = {
    "test/testfwk/developer_test": ["make_temp_test"],
    "third_party/e2fsprogs": ["e2fsprogs_host_toolchain"],
    "third_party/f2fs-tools": ["f2fs-tools_host_toolchain"],
    "base/security/selinux_adapter": ["build_contexts"],
    "kernel/linux/common_modules": ["ko_build"],
    "third_party/musl": ["soft_shared_libs", "musl_headers"],
}

# //build/config/ohos/musl.gni imports the C library's settings: the variables //build reads.
MUSL_CONFIG = """\
if (current_cpu == "arm") {
  musl_arch = "arm"
} else if (current_cpu == "arm64") {
  musl_arch = "aarch64"
} else {
  musl_arch = current_cpu
}
musl_target_os = "linux"
musl_target_triple = "${musl_arch}-linux-ohos"
musl_ported_dir = "intermidiates/${musl_target_os}/musl_src_ported"
musl_inc_out_dir = "usr/include/${musl_target_triple}"
musl_use_pthread_cancel = false
musl_is_legacy = false
musl_enable_musl_log = false
user_custom_libc = true
musl_dir = "//third_party/musl"
uapi_dir = "//kernel/linux/patches/linux-5.10/prebuilts/usr/include"
"""

# BUILDCONFIG.gn reads the NAPI whitelist of the dependency guard's repository; the build
# repository carries a copy for its independent-build mode.
NAPI_WHITELIST = ("developtools/integration_verification/tools/deps_guard/rules/"
                  "NO-Depends-On-NAPI/whitelist.json")

# The tools hb and //build look for under prebuilts/, linked to this machine's.
LLVM_TOOLS = ["clang", "clang++", "ld.lld", "llvm-ar", "llvm-nm", "llvm-objcopy", "llvm-strip",
              "llvm-readelf", "llvm-readobj", "llvm-objdump", "llvm-cxxfilt", "llvm-dwarfdump"]


def fail(message):
    raise SystemExit("real-templates: " + message)


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def write_json(path, data):
    write(path, json.dumps(data, indent=2) + "\n")


# --- the changes Debian's gn forces on the real files --------------------------------------
# The platform ships its own fork of gn, and Debian's (upstream) gn refuses the fork's extensions:
# each change below is the least that lets upstream gn read the file.

def drop_line(text, line):
    lines = text.split("\n")
    if line not in lines:
        return text
    return "\n".join(l for l in lines if l != line)


def replace_once(old, new):
    def change(text):
        return text.replace(old, new, 1) if text.count(old) == 1 else text
    return change


# (file in the tree, change, why)
CHANGES = [
    (".gn",
     lambda text: drop_line(text, "ohos_components_support = true"),
     "the root .gn is build/core/gn/dotfile.gn without its switch ohos_components_support, "
     "which only the platform's gn reads (upstream gn: \"Assignment had no effect\")"),
    ("build/toolchain/gcc_toolchain.gni",
     lambda text: drop_line(text, "      toolchain_whole_archive = true"),
     "the solink tool's variable toolchain_whole_archive is the platform gn's "
     "(upstream gn: \"Assignment had no effect\"); dropped"),
    ("build/test.gni",
     replace_once('if (path_exists("//developtools/ace_ets2bundle")) {',
                  'if (false) {  # path_exists("//developtools/ace_ets2bundle"), absent here'),
     "path_exists() is a function of the platform's gn (upstream gn: \"Unknown function\"); "
     "the folder it asks about is absent, so false"),
    ("build/templates/cxx/cxx.gni",
     external_deps.patch_cxx_gni,
     "the platform's gn resolves external_deps and public_external_deps itself (upstream gn: "
     "\"Assignment had no effect\"); kept from the four GN targets the templates make and "
     "resolved through the loader's inner_kits_info.json (.ci/real_templates/external_deps.py)"),
]


def apply_changes(tree):
    lines = []
    for name, change, why in CHANGES:
        path = tree / name
        text = path.read_text()
        changed = change(text)
        if changed == text:
            fail("the change to %s no longer applies (%s): the platform's file has changed; "
                 "see whether Debian's gn still needs it" % (name, why))
        path.write_text(changed)
        lines.append("%s\n    %s\n" % (name, why))
    write(tree / "CHANGES.txt", "".join(lines))


# --- stubs -----------------------------------------------------------------------------------

def stub_bundle(tree, folder, component, subsystem, kits, header_base, tests=()):
    write_json(tree / folder / "bundle.json", {
        "name": "@ohos/" + component,
        "description": "stub of %s for the CI stage on the real templates" % component,
        "version": "1.0",
        "license": "Apache License 2.0",
        "publishAs": "code-segment",
        "segment": {"destPath": folder},
        "dirs": {},
        "scripts": {},
        "component": {
            "name": component, "subsystem": subsystem, "syscap": [], "features": [],
            "adapted_system_type": ["standard"], "rom": "1KB", "ram": "1KB",
            "deps": {"components": [], "third_party": []},
            "build": {
                "sub_component": kits[:1],
                "inner_kits": [{"name": kit, "header": {"header_base": header_base,
                                                         "header_files": []}} for kit in kits],
                "test": list(tests),
            },
        },
    })


def stub_components(tree, component_dir):
    for component, subsystem, folder, kit, source, extra in STUBS:
        kit_dir, target = kit.split(":")
        label = "//%s%s:%s" % (folder, "/" + kit_dir if kit_dir else "", target)
        source_label = "//%s/%s" % (component_dir, source)
        headers = os.path.dirname(source_label)
        stub_bundle(tree, folder, component, subsystem, [label], headers)
        lines = "\n".join("  " + line for line in extra)
        write(tree / folder / kit_dir / "BUILD.gn", f"""\
# A stub of {component}: the component's own stand-in, as the inner kit it names.
import("//build/ohos.gni")
config("{target}_headers") {{
  include_dirs = [ "{headers}" ]
}}
ohos_shared_library("{target}") {{
  sources = [ "{source_label}" ]
  public_configs = [ ":{target}_headers" ]
  use_exceptions = true
{lines}
  part_name = "{component}"
  subsystem_name = "{subsystem}"
}}
""")
    component, subsystem, folder = GOOGLETEST
    names = ["gtest", "gtest_main", "gmock", "gmock_main"]
    stub_bundle(tree, folder, component, subsystem,
                ["//%s:%s" % (folder, name) for name in names], "//%s/include" % folder)
    gt = GOOGLETEST_SOURCES
    # Not testonly: real inner kits are not.
    write(tree / folder / "BUILD.gn", f"""\
# GoogleTest from Debian's sources, as the inner kits of googletest.
import("//build/ohos.gni")
config("gtest_headers") {{
  include_dirs = [ "{gt}/googletest/include", "{gt}/googlemock/include" ]
}}
config("gtest_sources") {{
  include_dirs = [ "{gt}/googletest", "{gt}/googlemock" ]
}}
_sources = {{
  gtest = [ "{gt}/googletest/src/gtest-all.cc" ]
  gtest_main = [ "{gt}/googletest/src/gtest_main.cc" ]
  gmock = [ "{gt}/googlemock/src/gmock-all.cc" ]
  gmock_main = [ "{gt}/googlemock/src/gmock_main.cc" ]
}}
foreach(name, {json.dumps(names)}) {{
  ohos_static_library(name) {{
    public_configs = [ ":gtest_headers" ]
    configs = [ ":gtest_sources" ]
    sources = _sources[name]
    use_exceptions = true
    part_name = "{component}"
    subsystem_name = "{subsystem}"
  }}
}}
""")


def empty_groups(tree):
    for folder, names in EMPTY_GROUPS.items():
        write(tree / folder / "BUILD.gn", "".join('group("%s") {\n}\n' % n for n in names))
    write(tree / "third_party/musl/musl_config.gni", MUSL_CONFIG)
    write(tree / NAPI_WHITELIST,
          (tree / "build/indep_configs/mapping/config" / NAPI_WHITELIST).read_text())


def prebuilts(tree):
    def link(target, path):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.symlink_to(target)

    for tool in ("gn", "ninja"):
        found = shutil.which(tool) or fail("no %s on the PATH" % tool)
        link(found, tree / "prebuilts/build-tools/linux-x86/bin" / tool)
    for tool in LLVM_TOOLS:
        found = shutil.which(tool) or shutil.which(tool + "-14")
        if found:
            link(found, tree / "prebuilts/clang/ohos/linux-x86_64/llvm/bin" / tool)
    version = "%d.%d.%d" % sys.version_info[:3]
    for name in ("python3", "python"):
        link(sys.executable, tree / "prebuilts/python/linux-x86" / version / "bin" / name)


# --- the component and the products ----------------------------------------------------------

def copy_component(repository, tree, destination):
    files = subprocess.run(["git", "-C", str(repository), "ls-files", "-z"], check=True,
                           capture_output=True).stdout.decode().split("\0")
    for name in filter(None, files):
        source = repository / name
        if source.is_file():  # a tracked file deleted in the working tree is left out
            target = tree / destination / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)


def product(tree, name, kind, board, component_entry, overlay, cpu, extra_subsystems=(),
            product_build_gn='group("product_group") {\n}\n', test_groups=()):
    folder = Path("vendor") / COMPANY / name
    config = {"product_name": name}
    if kind == "host":
        config.update({"compile_mode": "host", "host_target_cpu": cpu})
    else:
        config.update({"device_company": COMPANY, "board": board, "kernel_type": "linux",
                       "kernel_version": "", "target_cpu": cpu,
                       "product_build_path": str(folder / "product")})
        board_dir = "device/board/%s/%s" % (COMPANY, board)
        stub_bundle(tree, board_dir, "device_" + board, "device_" + board,
                    ["//%s:board_group" % board_dir], "//%s/include" % board_dir)
        write(tree / board_dir / "BUILD.gn", 'group("board_group") {\n}\n')
        part = "product_" + name
        stub_bundle(tree, str(folder / "product"), part, part,
                    ["//%s/product:product_group" % folder], "//%s/product/include" % folder,
                    tests=test_groups)
        write(tree / folder / "product/BUILD.gn", product_build_gn)
    config.update({
        "type": "standard", "version": "3.0", "api_version": 12, "enable_ramdisk": False,
        "build_selinux": False, "inherit": [],
        "subsystems": [component_entry] + [
            {"subsystem": subsystem, "components": [{"component": c} for c in components]}
            for subsystem, components in [
                ("hiviewdfx", ["hilog"]), ("resourceschedule", ["ffrt"]),
                ("thirdparty", ["bounds_checking_function", "googletest"])]
        ] + list(extra_subsystems),
    })
    write_json(tree / folder / "config.json", config)
    write_json(tree / folder / "subsystem_config_overlay.json", overlay)


def main(platform, repository, tree):
    platform, repository, tree = Path(platform), Path(repository), Path(tree)
    if tree.exists():
        shutil.rmtree(tree)
    tree.mkdir(parents=True)
    shutil.copytree(platform / "build", tree / "build", symlinks=True)
    shutil.copytree(platform / "productdefine_common", tree / "productdefine/common",
                    symlinks=True)
    for folder, _, files in os.walk(tree):  # the shared folder's files are read-only
        os.chmod(folder, 0o755)
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, 0o644 | (os.stat(path).st_mode & 0o111))
    # The platform's manifest links .gn to build/core/gn/dotfile.gn; the change makes a copy.
    shutil.copy(tree / "build/core/gn/dotfile.gn", tree / ".gn")
    apply_changes(tree)

    bundle = json.loads((repository / "bundle.json").read_text())
    destination = bundle["segment"]["destPath"].strip("/")
    copy_component(repository, tree, destination)
    stub_components(tree, destination)
    empty_groups(tree)
    prebuilts(tree)

    # The product files as docs/integration.md gives them to an integrator.
    sys.path.insert(0, str(repository / "gn-shim"))
    import check_bundle
    overlay, config = check_bundle.product_files()
    subsystem = bundle["component"]["subsystem"]
    entry = [e for e in config["subsystems"] if e["subsystem"] == subsystem]
    if len(entry) != 1:
        fail("docs/integration.md: its config.json block has no single %s entry" % subsystem)
    entry = entry[0]

    name, kind, board = DEVICE_PRODUCT
    product(tree, name, kind, board, entry, overlay, "arm64")
    name, kind, board = HOST_PRODUCT
    product(tree, name, kind, board, entry, overlay, "x86_64")

    # The probes: a part "probe" (their part_name) in the component's hdf folder, and the
    # product's test group depending on the probe that the GN argument cam_shim_probe names.
    probes = "%s/gn-shim/probes" % destination
    stub_bundle(tree, probes, "probe", subsystem, [], "//%s" % probes)
    name, kind, board = PROBE_PRODUCT
    product(tree, name, kind, board, entry, overlay, "arm64",
            extra_subsystems=[{"subsystem": subsystem, "components": [{"component": "probe"}]}],
            product_build_gn=f"""\
import("//{probes}/probe_args.gni")
group("product_group") {{
}}
group("probe_group") {{
  testonly = true
  if (cam_shim_probe != "") {{
    deps = [ "//{probes}:$cam_shim_probe" ]
  }}
}}
""", test_groups=["//vendor/%s/%s/product:probe_group" % (COMPANY, name)])


if __name__ == "__main__":
    if len(sys.argv) != 4:
        fail("usage: tree.py PLATFORM_DIR COMPONENT_DIR TREE")
    main(*sys.argv[1:])
