// SPDX-License-Identifier: MIT
// Marks the functions of the public interface; everything else stays hidden.
#ifndef QZLIB_EXPORT_H
#define QZLIB_EXPORT_H

#define QZ_EXPORT __attribute__((visibility("default")))

#endif
