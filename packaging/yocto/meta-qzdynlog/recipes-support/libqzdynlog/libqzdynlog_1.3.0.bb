# SPDX-License-Identifier: MIT
SUMMARY = "Run-time reconfigurable logging for embedded Linux processes"
DESCRIPTION = "libqzdynlog: the shared library (C interface) through which \
a device's processes log to standard error and to a rotated log file, \
reconfigured while they run from the device's configuration store (qzlib)."
SECTION = "libs"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=40d5ec71861d15c6e26f70798f210212"

# The source: the project's repository, named in a .bbappend or local.conf:
#   LIBQZDYNLOG_GIT_URI = "git://git.example.com/libqzdynlog.git;protocol=ssh;branch=main"
# at the commit below, that of the release PV names (scripts/release.sh pins
# both),
# or another one named with SRCREV:pn-libqzdynlog = "<commit>";
# or a checkout on the build machine, with no fetch at all:
#   INHERIT += "externalsrc"
#   EXTERNALSRC:pn-libqzdynlog = "/path/to/libqzdynlog"
LIBQZDYNLOG_GIT_URI ??= ""
SRC_URI = "${LIBQZDYNLOG_GIT_URI}"
SRCREV = "aed6fe393cc173d06e4248bcaf060f53b578fb1d"
PV = "1.3.0"
# The checkout in "git" under the folder the fetchers unpack into:
# UNPACKDIR where the release has it, else WORKDIR.
BB_GIT_DEFAULT_DESTSUFFIX = "git"
UNPACKDIR ??= "${WORKDIR}"
S = "${UNPACKDIR}/git"

python __anonymous() {
    if not d.getVar('LIBQZDYNLOG_GIT_URI') and not d.getVar('EXTERNALSRC'):
        raise bb.parse.SkipRecipe("set LIBQZDYNLOG_GIT_URI (and SRCREV) or EXTERNALSRC for libqzdynlog")
}

inherit cmake

# Which store library libqzdynlog links, one of:
#   standin       (default) the stand-in store built with it: libqzlib over
#                 SQLite, qzapi.h and the qzcfg tool, packaged as ${PN}-store
#   device-qzlib  the device's own qzlib, from the recipe qzlib in the
#                 sysroot; nothing of the stand-in is built or installed
#                 (PACKAGECONFIG = "device-qzlib")
# With either, qzlog is built and packaged as ${PN}-qzlog.
PACKAGECONFIG ??= "standin"
PACKAGECONFIG[standin] = ",,sqlite3,,,device-qzlib"
PACKAGECONFIG[device-qzlib] = "-DDYNLOG_DEVICE_QZLIB_PREFIX=${STAGING_DIR_HOST}${prefix},,qzlib,,,standin"

# A device image needs the library (and the stand-in's tool), not the test
# suite or the example clients. Warnings stay warnings (DYNLOG_WERROR off).
EXTRA_OECMAKE = "-DBUILD_TESTING=OFF -DDYNLOG_BUILD_EXAMPLES=OFF"

# libqzdynlog.so.1 in ${PN}; dyn_log.h, dyn_log_version.h, libqzdynlog.so,
# the pkg-config file, the CMake package and dyn_log.3 (the manual of the
# interface they build against) in ${PN}-dev. The stand-in store's run-time
# files, with the manual of its tool, go into ${PN}-store. qzlog, the logger
# for shell scripts, is built with either store library and goes into
# ${PN}-qzlog with its manual and completion.
PACKAGES =+ "${PN}-store ${PN}-qzlog"
FILES:${PN}-store = "${bindir}/qzcfg ${libdir}/libqzlib${SOLIBS} ${mandir}/man1/qzcfg.1 \
    ${datadir}/bash-completion/completions/qzcfg"
FILES:${PN}-qzlog = "${bindir}/qzlog ${mandir}/man1/qzlog.1 \
    ${datadir}/bash-completion/completions/qzlog"
FILES:${PN}-dev += "${mandir}/man3/dyn_log.3"

# A host qzcfg (libqzdynlog-native), with which an image build seeds a store.
BBCLASSEXTEND = "native"
