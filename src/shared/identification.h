/* SPDX-License-Identifier: MIT */
/*
 * The library's identification: "@(#)libqzdynlog <version>" in its
 * read-only data, found by strings(1) and what(1) in the file and by qzlog
 * --version in the library a process has loaded. It is no symbol: the
 * library exports only its four entry points.
 */
#ifndef DYNLOG_IDENTIFICATION_H
#define DYNLOG_IDENTIFICATION_H

#define DYNLOG_IDENTIFICATION_PREFIX "@(#)libqzdynlog "

#endif
