#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads the recipes of packaging/ as their build systems would, and prints,
one a line, the CMake flags a recipe gives the project (with the sysroot
named), or fails, naming what it could not read:

  recipe_config.py yocto [device-qzlib] SYSROOT
      EXTRA_OECMAKE of the Yocto recipe, and with device-qzlib the enable
      flags of PACKAGECONFIG[device-qzlib] (STAGING_DIR_HOST is SYSROOT,
      prefix /usr)
  recipe_config.py buildroot [device-qzlib] SYSROOT
      LIBQZDYNLOG_CONF_OPTS of the Buildroot package, and with device-qzlib
      those of BR2_PACKAGE_LIBQZDYNLOG_DEVICE_QZLIB (STAGING_DIR is SYSROOT)
  recipe_config.py buildroot-host
      HOST_LIBQZDYNLOG_CONF_OPTS, the flags of Buildroot's host qzcfg
  recipe_config.py check
      the recipes against the project: the licence checksum, the CMake
      version Buildroot is told to provide, the Kconfig symbols the package
      file tests (parsed with kconfiglib), the conventions of both projects

Only the recipes' own flags: what bitbake's cmake class or Buildroot's
cmake-package add (prefix, toolchain file, generator) the caller adds.
Every assignment to a variable it reads must be one it understands: any
other (an operator or a conditional it does not know, a reference it cannot
expand) is an error, never a silent empty list. Exit status 0, or 1 with
the reasons on standard error."""

import hashlib
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
YOCTO_LAYER = os.path.join(ROOT, "packaging", "yocto", "meta-qzdynlog")
BUILDROOT_TREE = os.path.join(ROOT, "packaging", "buildroot")
BUILDROOT_MK = os.path.join(BUILDROOT_TREE, "package", "libqzdynlog", "libqzdynlog.mk")
DEVICE_OPTION = "BR2_PACKAGE_LIBQZDYNLOG_DEVICE_QZLIB"
# The Yocto releases maintained when the layer was last checked: the LTS
# releases scarthgap (5.0) and wrynose (6.0).
CURRENT_YOCTO_RELEASES = ["scarthgap", "wrynose"]


class RecipeError(Exception):
    pass


def logical_lines(path):
    """The file's lines with backslash continuations joined, and numbers."""
    with open(path, encoding="utf-8") as f:
        physical = f.read().split("\n")
    lines, start, pending = [], 0, ""
    for number, line in enumerate(physical, 1):
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        lines.append((start, pending + line))
        pending = ""
    return lines


def expand(text, values, pattern, where):
    def one(match):
        name = match.group(1)
        if name not in values:
            raise RecipeError(f"{where}: cannot expand {match.group(0)}")
        return values[name]

    return re.sub(pattern, one, text)


def yocto_recipe():
    folder = os.path.join(YOCTO_LAYER, "recipes-support", "libqzdynlog")
    recipes = [n for n in os.listdir(folder) if n.endswith(".bb")]
    if len(recipes) != 1:
        raise RecipeError(f"{folder}: expected one recipe, found {recipes}")
    return os.path.join(folder, recipes[0])


def bitbake_assignments(path):
    """{name: [(operator, value, line)]} of the recipe's plain assignments."""
    assignment = re.compile(r'^([A-Za-z0-9_${}\[\]:-]+)\s*(\?\?=|\?=|:=|\+=|=\+|\.=|=\.|=)\s*"(.*)"\s*$')
    found = {}
    for number, line in logical_lines(path):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        match = assignment.match(stripped)
        if match:
            found.setdefault(match.group(1), []).append((match.group(2), match.group(3), number))
    return found


def yocto_variable(found, name, path):
    """The value of name after every assignment the recipe makes to it."""
    related = [key for key in found if key == name or key.startswith(name + ":")]
    if not related:
        raise RecipeError(f"{path}: no assignment to {name}")
    value = None
    for key in related:
        if key != name and key not in (name + ":append", name + ":prepend"):
            raise RecipeError(f"{path}: {key} is an override this check does not read")
    for operator, text, number in found.get(name, []):
        where = f"{path}:{number}"
        if operator in ("=", ":="):
            value = text
        elif operator in ("?=", "??="):
            value = text if value is None else value
        elif operator == "+=":
            value = text if value is None else value + " " + text
        elif operator == "=+":
            value = text if value is None else text + " " + value
        else:
            raise RecipeError(f"{where}: {name} {operator} is not read by this check")
    for operator, text, number in found.get(name + ":append", []):
        value = (value or "") + text
    for operator, text, number in found.get(name + ":prepend", []):
        value = text + (value or "")
    return value or ""


def yocto_flags(device, sysroot):
    path = yocto_recipe()
    found = bitbake_assignments(path)
    values = {"STAGING_DIR_HOST": sysroot, "prefix": "/usr"}
    flags = yocto_variable(found, "EXTRA_OECMAKE", path).split()
    if device:
        entries = found.get("PACKAGECONFIG[device-qzlib]", [])
        if len(entries) != 1 or entries[0][0] != "=":
            raise RecipeError(f"{path}: expected one PACKAGECONFIG[device-qzlib] = \"...\"")
        enable = entries[0][1].split(",")[0]
        flags += expand(enable, values, r"\$\{([A-Za-z0-9_]+)\}", path).split()
    if not flags:
        raise RecipeError(f"{path}: no CMake flags")
    for flag in flags:
        if "${" in flag or "@{" in flag:
            raise RecipeError(f"{path}: cannot expand {flag}")
    return flags


def buildroot_flags(device, sysroot, variable="LIBQZDYNLOG_CONF_OPTS"):
    """variable (LIBQZDYNLOG_CONF_OPTS or HOST_LIBQZDYNLOG_CONF_OPTS),
    outside any conditional and, with device, in the device-qzlib branch of
    the one conditional the check knows."""
    path = BUILDROOT_MK
    assignment = re.compile(r"^" + variable + r"\s*(\+=|:=|::=|\?=|=)\s*(.*)$")
    mentions = re.compile(r"(^|[^A-Z_])" + variable + r"\b")
    flags, branch, seen = [], None, False
    for number, line in logical_lines(path):
        stripped = line.strip()
        where = f"{path}:{number}"
        if stripped.startswith(("ifeq", "ifneq", "ifdef", "ifndef")):
            if branch is not None or stripped != f"ifeq ($({DEVICE_OPTION}),y)":
                raise RecipeError(f"{where}: conditional not read by this check: {stripped}")
            branch = "device"
            continue
        if stripped == "else":
            branch = "other"
            continue
        if stripped == "endif":
            branch = None
            continue
        if not mentions.search(stripped) or stripped.startswith("#"):
            continue
        match = assignment.match(stripped)
        if not match:
            raise RecipeError(f"{where}: {variable} assignment not read: {stripped}")
        seen = True
        operator, text = match.groups()
        if branch == "other" or (branch == "device" and not device):
            continue
        words = expand(text, {"STAGING_DIR": sysroot}, r"\$\(([A-Za-z0-9_]+)\)", where).split()
        flags = flags + words if operator == "+=" else words
    if not seen or not flags:
        raise RecipeError(f"{path}: no {variable} flags")
    return flags


def kconfig():
    os.environ["BR2_EXTERNAL_QZDYNLOG_PATH"] = BUILDROOT_TREE
    import kconfiglib

    return kconfiglib.Kconfig(os.path.join(BUILDROOT_TREE, "Config.in"), warn=False)


def check():
    problems = []
    # Licence: the checksum the Yocto recipe gives is the file's.
    path = yocto_recipe()
    found = bitbake_assignments(path)
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        md5 = hashlib.md5(f.read()).hexdigest()
    if yocto_variable(found, "LICENSE", path) != "MIT":
        problems.append(f"{path}: LICENSE is not MIT")
    if yocto_variable(found, "LIC_FILES_CHKSUM", path) != f"file://LICENSE;md5={md5}":
        problems.append(f"{path}: LIC_FILES_CHKSUM is not file://LICENSE;md5={md5}")

    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"project\(qzdynlog VERSION ([0-9.]+)", f.read()).group(1)
    if yocto_variable(found, "PV", path) != version + "+git":
        problems.append(f"{path}: PV is not {version}+git")
    if not path.endswith(f"_{version}.bb"):
        problems.append(f"{path}: the recipe's file name does not give version {version}")
    if yocto_variable(found, "BBCLASSEXTEND", path) != "native":
        problems.append(f"{path}: no BBCLASSEXTEND = \"native\" (the host qzcfg)")
    srcrev = yocto_variable(found, "SRCREV", path)
    if not re.fullmatch(r"[0-9a-f]{40}", srcrev):
        problems.append(f"{path}: SRCREV is not a pinned commit: {srcrev}")
    elif os.path.isdir(os.path.join(ROOT, ".git")) or os.path.isfile(os.path.join(ROOT, ".git")):
        known = subprocess.run(["git", "-C", ROOT, "cat-file", "-e", srcrev + "^{commit}"],
                               capture_output=True).returncode == 0
        # A shallow clone may lack it; only a full history can say it is not there.
        shallow = subprocess.run(["git", "-C", ROOT, "rev-parse", "--is-shallow-repository"],
                                 capture_output=True, text=True).stdout.strip() == "true"
        if not known and not shallow:
            problems.append(f"{path}: SRCREV {srcrev} is no commit of this repository")
    layer = os.path.join(YOCTO_LAYER, "conf", "layer.conf")
    with open(layer, encoding="utf-8") as f:
        compat = re.search(r'^LAYERSERIES_COMPAT_qzdynlog = "(.*)"$', f.read(), re.M)
    if compat is None or compat.group(1).split() != CURRENT_YOCTO_RELEASES:
        problems.append(f"{layer}: LAYERSERIES_COMPAT_qzdynlog is not \"{' '.join(CURRENT_YOCTO_RELEASES)}\"")
    mk_version = re.search(r"^LIBQZDYNLOG_VERSION = (.*)$", open(BUILDROOT_MK, encoding="utf-8").read(), re.M)
    if mk_version is None or mk_version.group(1) != version:
        problems.append(f"{BUILDROOT_MK}: LIBQZDYNLOG_VERSION is not {version}")

    # Buildroot: the options the package file tests exist in Config.in, and
    # what the package asks of the toolchain and host CMake fits the project.
    config = kconfig()
    package = config.syms.get("BR2_PACKAGE_LIBQZDYNLOG")
    device = config.syms.get(DEVICE_OPTION)
    if package is None or not package.nodes:
        problems.append("Config.in: no BR2_PACKAGE_LIBQZDYNLOG")
    if device is None or not device.nodes:
        problems.append(f"Config.in: no {DEVICE_OPTION}, which libqzdynlog.mk tests")
    if package is not None and package.nodes:
        import kconfiglib

        selects = {s.name for s, _ in package.selects}
        depends = kconfiglib.expr_str(package.direct_dep)
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            minimum = re.search(r"cmake_minimum_required\(VERSION (\d+)\.(\d+)", f.read())
        wanted = f"BR2_HOST_CMAKE_AT_LEAST_{minimum.group(1)}_{minimum.group(2)}"
        if wanted not in selects:
            problems.append(f"Config.in: BR2_PACKAGE_LIBQZDYNLOG does not select {wanted}")
        if "BR2_TOOLCHAIN_USES_GLIBC" not in depends:
            problems.append("Config.in: BR2_PACKAGE_LIBQZDYNLOG does not depend on BR2_TOOLCHAIN_USES_GLIBC")
    with open(BUILDROOT_MK, encoding="utf-8") as f:
        mk = f.read()
    if not re.search(r"^LIBQZDYNLOG_LICENSE = MIT$", mk, re.M) or not re.search(
        r"^LIBQZDYNLOG_LICENSE_FILES = LICENSE$", mk, re.M
    ):
        problems.append(f"{BUILDROOT_MK}: _LICENSE MIT and _LICENSE_FILES LICENSE")
    host = config.syms.get("BR2_PACKAGE_HOST_LIBQZDYNLOG")
    if host is None or not host.nodes or "BR2_HOST_CMAKE_AT_LEAST_3_20" not in {
        s.name for s, _ in host.selects
    }:
        problems.append("Config.in: no BR2_PACKAGE_HOST_LIBQZDYNLOG selecting host CMake 3.20")
    if "$(eval $(host-cmake-package))" not in mk:
        problems.append(f"{BUILDROOT_MK}: no host package (host qzcfg)")
    with open(os.path.join(ROOT, ".gitignore"), encoding="utf-8") as f:
        ignored = [line.rstrip("/") for line in f.read().split("\n") if line.startswith("/build")]
    exclusions = re.search(r"^LIBQZDYNLOG_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = (.*)$", mk, re.M)
    for pattern in ignored:
        if exclusions is None or f"--exclude='{pattern}'" not in exclusions.group(1).split():
            problems.append(f"{BUILDROOT_MK}: the checkout's build folders ({pattern}) are copied")
    for option in re.findall(r"\$\((BR2_[A-Z0-9_]+)\)", mk):
        if option.startswith("BR2_PACKAGE_LIBQZDYNLOG") and option not in config.syms:
            problems.append(f"{BUILDROOT_MK}: tests {option}, which no Config.in defines")
    return problems


def main(argv):
    try:
        if argv[:1] == ["check"] and len(argv) == 1:
            problems = check()
            for problem in problems:
                print(f"recipe_config: {problem}", file=sys.stderr)
            return 1 if problems else 0
        if argv[:1] == ["buildroot-host"] and len(argv) == 1:
            print("\n".join(buildroot_flags(False, "", "HOST_LIBQZDYNLOG_CONF_OPTS")))
            return 0
        if len(argv) in (2, 3) and argv[0] in ("yocto", "buildroot"):
            device = len(argv) == 3
            if device and argv[1] != "device-qzlib":
                raise RecipeError(f"unknown variant {argv[1]}")
            reader = yocto_flags if argv[0] == "yocto" else buildroot_flags
            print("\n".join(reader(device, argv[-1])))
            return 0
    except (RecipeError, OSError) as error:
        print(f"recipe_config: {error}", file=sys.stderr)
        return 1
    print(f"usage: {sys.argv[0]} yocto|buildroot [device-qzlib] SYSROOT | buildroot-host | check",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
