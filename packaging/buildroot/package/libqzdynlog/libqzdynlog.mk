# SPDX-License-Identifier: MIT
################################################################################
#
# libqzdynlog
#
################################################################################

# Built from the checkout this external tree belongs to:
#   make BR2_EXTERNAL=/path/to/libqzdynlog/packaging/buildroot menuconfig
# (a copy of this package in another tree sets LIBQZDYNLOG_SITE to the
# checkout, or LIBQZDYNLOG_OVERRIDE_SRCDIR in local.mk).
LIBQZDYNLOG_VERSION = 1.3.0
LIBQZDYNLOG_SITE = $(BR2_EXTERNAL_QZDYNLOG_PATH)/../..
LIBQZDYNLOG_SITE_METHOD = local
LIBQZDYNLOG_LICENSE = MIT
LIBQZDYNLOG_LICENSE_FILES = LICENSE
LIBQZDYNLOG_INSTALL_STAGING = YES
# The checkout is copied with rsync: the build folders of its own builds
# (build*/, as .gitignore names them) stay out.
LIBQZDYNLOG_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude='/build*'

# A device image needs the library (and the stand-in's tool), not the test
# suite or the example clients. Warnings stay warnings (DYNLOG_WERROR off).
LIBQZDYNLOG_CONF_OPTS = -DBUILD_TESTING=OFF -DDYNLOG_BUILD_EXAMPLES=OFF

ifeq ($(BR2_PACKAGE_LIBQZDYNLOG_DEVICE_QZLIB),y)
LIBQZDYNLOG_DEPENDENCIES += qzlib
LIBQZDYNLOG_CONF_OPTS += -DDYNLOG_DEVICE_QZLIB_PREFIX=$(STAGING_DIR)/usr
else
LIBQZDYNLOG_DEPENDENCIES += sqlite
endif

# host-libqzdynlog: qzcfg for the build machine, with which a post-build
# script seeds the image's store, e.g.
#   $(HOST_DIR)/bin/qzcfg --store $(TARGET_DIR)/var/lib/qz/config.db init
# which makes it mode 0640; --group GID gives it the group of the daemons
# that read it, as a number (the build machine's group names are not the
# image's).
HOST_LIBQZDYNLOG_DEPENDENCIES = host-sqlite
HOST_LIBQZDYNLOG_CONF_OPTS = -DBUILD_TESTING=OFF -DDYNLOG_BUILD_EXAMPLES=OFF

$(eval $(cmake-package))
$(eval $(host-cmake-package))
