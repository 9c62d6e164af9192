# SPDX-License-Identifier: MIT
SUMMARY = "Run-time reconfigurable logging for embedded Linux processes"
DESCRIPTION = "libqzdynlog: the shared library (C interface) through which \
a device's processes log to standard error and to a rotated log file, \
reconfigured while they run from the device's configuration store (qzlib)."
SECTION = "libs"
LICENSE = "CLOSED"

# The source: the project's repository, named in a .bbappend or local.conf:
#   LIBQZDYNLOG_GIT_URI = "git://git.example.com/libqzdynlog.git;protocol=ssh;branch=main"
#   SRCREV:pn-libqzdynlog = "<commit>"
# or a checkout on the build machine, with no fetch at all:
#   INHERIT += "externalsrc"
#   EXTERNALSRC:pn-libqzdynlog = "/path/to/libqzdynlog"
LIBQZDYNLOG_GIT_URI ??= ""
SRC_URI = "${LIBQZDYNLOG_GIT_URI}"
S = "${WORKDIR}/git"

python __anonymous() {
    if not d.getVar('LIBQZDYNLOG_GIT_URI') and not d.getVar('EXTERNALSRC'):
        raise bb.parse.SkipRecipe("set LIBQZDYNLOG_GIT_URI (and SRCREV) or EXTERNALSRC for libqzdynlog")
}

inherit cmake

# Which store library libqzdynlog links:
#   (default)     the stand-in store built with it: libqzlib over SQLite,
#                 qzapi.h and the qzcfg tool, packaged as ${PN}-store
#   device-qzlib  the device's own qzlib, from the recipe qzlib in the
#                 sysroot; nothing of the stand-in is built or installed
PACKAGECONFIG ??= ""
PACKAGECONFIG[device-qzlib] = "-DDYNLOG_DEVICE_QZLIB_PREFIX=${STAGING_DIR_HOST}${prefix},,qzlib"
DEPENDS += "${@bb.utils.contains('PACKAGECONFIG', 'device-qzlib', '', 'sqlite3', d)}"

# A device image needs the library (and the stand-in's tool), not the test
# suite or the example clients. Warnings stay warnings (DYNLOG_WERROR off).
EXTRA_OECMAKE = "-DBUILD_TESTING=OFF -DDYNLOG_BUILD_EXAMPLES=OFF"

# libqzdynlog.so.1 in ${PN}; dyn_log.h, dyn_log_version.h, libqzdynlog.so,
# the pkg-config file and the CMake package in ${PN}-dev; dyn_log.3 in
# ${PN}-doc. The stand-in store's run-time files go into ${PN}-store.
PACKAGES =+ "${PN}-store"
FILES:${PN}-store = "${bindir}/qzcfg ${libdir}/libqzlib${SOLIBS} ${mandir}/man1/qzcfg.1"
