#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints, one a line, the CMake flags a recipe of packaging/ gives the
# project, as its build system would pass them (with the sysroot named):
#
#   recipe_flags.sh yocto [device-qzlib] SYSROOT
#       EXTRA_OECMAKE of the Yocto recipe, and with device-qzlib the
#       enable flags of PACKAGECONFIG[device-qzlib] (STAGING_DIR_HOST is
#       SYSROOT, prefix /usr)
#   recipe_flags.sh buildroot [device-qzlib] SYSROOT
#       LIBQZDYNLOG_CONF_OPTS of the Buildroot package, and with
#       device-qzlib those of BR2_PACKAGE_LIBQZDYNLOG_DEVICE_QZLIB
#       (STAGING_DIR is SYSROOT)
#
# Only the recipes' own flags: what bitbake's cmake class or Buildroot's
# cmake-package add (prefix, toolchain file, generator) the caller adds.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
recipe=$1
shift
device=0
if [ "$1" = device-qzlib ]; then
  device=1
  shift
fi
sysroot=$1

words() { tr ' ' '\n' | sed '/^$/d'; }
case $recipe in
  yocto)
    bb=$(ls "$root"/packaging/yocto/meta-qzdynlog/recipes-support/libqzdynlog/libqzdynlog_*.bb)
    sed -n 's/^EXTRA_OECMAKE = "\(.*\)"$/\1/p' "$bb" | words
    if [ "$device" -eq 1 ]; then
      sed -n 's/^PACKAGECONFIG\[device-qzlib\] = "\([^,]*\),.*/\1/p' "$bb" |
        sed "s#\${STAGING_DIR_HOST}#$sysroot#g; s#\${prefix}#/usr#g" | words
    fi
    ;;
  buildroot)
    mk=$root/packaging/buildroot/package/libqzdynlog/libqzdynlog.mk
    # The unconditional options, then those inside the device-qzlib block.
    sed -n '/^ifeq/,/^endif/!s/^LIBQZDYNLOG_CONF_OPTS += *//p; /^ifeq/,/^endif/!s/^LIBQZDYNLOG_CONF_OPTS = *//p' "$mk" | words
    if [ "$device" -eq 1 ]; then
      sed -n '/^ifeq ($(BR2_PACKAGE_LIBQZDYNLOG_DEVICE_QZLIB),y)/,/^else/s/^LIBQZDYNLOG_CONF_OPTS += *//p' "$mk" |
        sed "s#\$(STAGING_DIR)#$sysroot#g" | words
    fi
    ;;
  *)
    echo "usage: $0 yocto|buildroot [device-qzlib] SYSROOT" >&2
    exit 2
    ;;
esac
