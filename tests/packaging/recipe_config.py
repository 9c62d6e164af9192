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
      file tests (parsed with kconfiglib), the conventions of both projects,
      and the release below
  recipe_config.py release
      the release the recipes name: PV is a version N.N.N, SRCREV the
      commit "Release PV" of this repository, whose project version is PV
      and whose CHANGELOG.md has its section, and no source that goes into
      the packages (PACKAGE_SOURCES) differs in the checkout from SRCREV
  recipe_config.py files STAGED
      every file the Yocto recipe's FILES:... name (bitbake's folders under
      prefix /usr, lib for libdir) matches a file of STAGED, a DESTDIR
      install of its build

Only the recipes' own flags: what bitbake's cmake class or Buildroot's
cmake-package add (prefix, toolchain file, generator) the caller adds.
Every assignment to a variable it reads must be one it understands: any
other (an operator or a conditional it does not know, a reference it cannot
expand) is an error, never a silent empty list. Exit status 0, or 1 with
the reasons on standard error."""

import glob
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


# What the recipes build from: a change to any of these after the release
# commit is a change the release does not hold. The tests, examples,
# benchmarks, documents, scripts and the recipes themselves are not built
# into a package.
PACKAGE_SOURCES = ["CMakeLists.txt", "LICENSE", "cmake", ":(exclude)cmake/toolchains", "include",
                   "src", "qzlib", "schema", "tools", "man", "valgrind"]
RELEASE_VERSION = re.compile(r"[0-9]+\.[0-9]+\.[0-9]+")
# bitbake's folders (meta/conf/bitbake.conf) with the recipe's prefix /usr,
# and the library folder the recipe build installs to.
YOCTO_FOLDERS = {"prefix": "/usr", "exec_prefix": "/usr", "bindir": "/usr/bin", "sbindir": "/usr/sbin",
                 "libdir": "/usr/lib", "includedir": "/usr/include", "datadir": "/usr/share",
                 "mandir": "/usr/share/man", "docdir": "/usr/share/doc", "sysconfdir": "/etc",
                 "localstatedir": "/var", "SOLIBS": ".so.*", "SOLIBSDEV": ".so", "PN": "libqzdynlog"}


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


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True)


def project_version(text):
    found = re.search(r"project\(qzdynlog VERSION ([0-9.]+)", text)
    return found.group(1) if found else None


def release_problems():
    """What keeps SRCREV and PV of the Yocto recipe from naming one release
    whose sources the checkout holds."""
    path = yocto_recipe()
    found = bitbake_assignments(path)
    pv = yocto_variable(found, "PV", path)
    srcrev = yocto_variable(found, "SRCREV", path)
    named = re.fullmatch(r"([0-9]+\.[0-9]+\.[0-9]+)(\+git)?", pv)
    if named is None:
        return [f"{path}: PV {pv} names no release (MAJOR.MINOR.PATCH)"]
    release = named.group(1)
    problems = []
    if named.group(2):
        problems.append(f"{path}: PV {pv}: the recipe of release {release}, pinned to its commit, "
                        f"gives PV \"{release}\"")
    if git("rev-parse", "--git-dir").returncode != 0:
        print(f"recipe_config: not a git checkout: SRCREV {srcrev} not compared with the sources",
              file=sys.stderr)
        return problems
    if git("cat-file", "-e", srcrev + "^{commit}").returncode != 0:
        if git("rev-parse", "--is-shallow-repository").stdout.strip() == "true":
            print(f"recipe_config: SRCREV {srcrev} is not in this shallow clone: not compared",
                  file=sys.stderr)
        else:
            problems.append(f"{path}: SRCREV {srcrev} is no commit of this repository")
        return problems
    short = srcrev[:7]
    at_srcrev = project_version(git("show", f"{srcrev}:CMakeLists.txt").stdout)
    if at_srcrev != release:
        problems.append(f"{path}: SRCREV {short} is version {at_srcrev}, not the release {release} "
                        f"that PV names")
    changelog = git("show", f"{srcrev}:CHANGELOG.md").stdout
    if not re.search(r"^## " + re.escape(release) + r"( - [0-9]{4}-[0-9]{2}-[0-9]{2})?$", changelog,
                     re.M):
        problems.append(f"{path}: CHANGELOG.md at SRCREV {short} has no section \"## {release}\"")
    subject = git("log", "-1", "--format=%s", srcrev).stdout.strip()
    if subject != f"Release {release}":
        problems.append(f"{path}: SRCREV {short} is \"{subject}\", not the commit \"Release {release}\"")
    changed = git("diff", "--name-only", srcrev, "--", *PACKAGE_SOURCES).stdout.split()
    if changed:
        listed = " ".join(changed[:8]) + (f" and {len(changed) - 8} more" if len(changed) > 8 else "")
        problems.append(f"{path}: the packages' sources changed after SRCREV {short} while PV still "
                        f"names release {release}: {listed}; cut a release (scripts/release.sh VERSION)")
    return problems


def missing_files(staged):
    """The patterns of the Yocto recipe's FILES:... that match no file of
    the staged tree."""
    path = yocto_recipe()
    found = bitbake_assignments(path)
    missing = []
    for name in sorted(key for key in found if key.startswith("FILES:")):
        for operator, text, number in found[name]:
            if operator not in ("=", "+=", ":=", "?="):
                raise RecipeError(f"{path}:{number}: {name} {operator} is not read by this check")
            for pattern in expand(text, YOCTO_FOLDERS, r"\$\{([A-Za-z_]+)\}", f"{path}:{number}").split():
                if not glob.glob(staged + pattern):
                    missing.append(f"{path}:{number}: {name} names {pattern}, which the build at "
                                   f"SRCREV does not install")
    return missing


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
        version = project_version(f.read())
    pv = yocto_variable(found, "PV", path)
    if pv.split("+")[0] != version:
        problems.append(f"{path}: PV {pv} is not the project's version {version}")
    if not path.endswith(f"_{version}.bb"):
        problems.append(f"{path}: the recipe's file name does not give version {version}")
    if yocto_variable(found, "BBCLASSEXTEND", path) != "native":
        problems.append(f"{path}: no BBCLASSEXTEND = \"native\" (the host qzcfg)")
    srcrev = yocto_variable(found, "SRCREV", path)
    if not re.fullmatch(r"[0-9a-f]{40}", srcrev):
        problems.append(f"{path}: SRCREV is not a pinned commit: {srcrev}")
    else:
        problems += release_problems()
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
        if argv[:1] == ["release"] and len(argv) == 1:
            problems = release_problems()
            for problem in problems:
                print(f"recipe_config: {problem}", file=sys.stderr)
            return 1 if problems else 0
        if argv[:1] == ["files"] and len(argv) == 2:
            problems = missing_files(argv[1])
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
    print(f"usage: {sys.argv[0]} yocto|buildroot [device-qzlib] SYSROOT | buildroot-host | check | "
          "release | files STAGED",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
