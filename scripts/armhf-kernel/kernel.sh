# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shell functions for running armhf programs on Debian's own 32-bit ARM
# kernel under qemu-system-arm (sourced by the scripts that boot it):
#
#   fetch_kernel FLAVOUR CACHE   unpacks linux-image-FLAVOUR:armhf (armmp,
#                                rt-armmp) into CACHE once, with apt-get
#                                download and dpkg-deb -x (nothing is
#                                installed); sets kernel_image and
#                                kernel_release
#   make_root ROOT               an empty root, /usr merged as here, with
#                                /guest-tools/mount-sticky-tmp
#   add_busybox ROOT CACHE       busybox-static:armhf's binary as
#                                ROOT/bin/busybox, unpacked into CACHE
#   add_sqlite_shell ROOT CACHE  sqlite3:armhf's command-line shell as
#                                ROOT/usr/bin/sqlite3, with its libraries
#   add_programs ROOT FILE...    the ARM programs or libraries, at the same
#                                paths under ROOT, with the ARM loader and
#                                every shared library they need
#   make_initramfs ROOT OUT      ROOT packed as a newc cpio archive
#   boot_kernel INITRAMFS LOG [QEMU ARGUMENT...]
#                                boots kernel_image with it on a cortex-a15
#                                (console ttyAMA0 in LOG); returns when the
#                                guest powers off, or fails after
#                                $guest_timeout seconds (default 1800);
#                                with guest_echo=1 the console is also
#                                printed as it comes
#
# Needs scripts/install-deps.sh armhf-kernel (qemu-system-arm, cpio) and the
# armhf group (the ARM C runtime).

arm_lib_dirs=(/lib/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)

download_into() {
  (cd "$1" && apt-get download -q "$2:armhf" 2>&1 | grep -v unsandboxed >&2
    exit "${PIPESTATUS[0]}")
}

# Unpacks the armhf package into CACHE/NAME/root once (apt-get download,
# dpkg-deb -x), keeps its Depends field in CACHE/NAME/depends, and prints
# the root's path.
fetch_package() {
  local package=$1 cache=$2/$1 deb
  if [ ! -f "$cache/ready" ]; then
    rm -rf "$cache"
    mkdir -p "$cache/debs"
    # With package lists too old to name it, the lists are refreshed once.
    download_into "$cache/debs" "$package" ||
      { apt-get update -qq >&2 && download_into "$cache/debs" "$package"; }
    deb=$(ls "$cache"/debs/"$package"_*.deb)
    dpkg-deb -f "$deb" Depends >"$cache/depends"
    dpkg-deb -x "$deb" "$cache/root"
    rm -rf "$cache/debs"
    touch "$cache/ready"
  fi
  echo "$cache/root"
}

fetch_kernel() {
  local flavour=$1 cache=$2 image_package image_root
  # The meta package names the kernel of the day.
  fetch_package "linux-image-$flavour" "$cache" >/dev/null
  image_package=$(sed -n 's/^\(linux-image-[^ ,]*\).*/\1/p' "$cache/linux-image-$flavour/depends")
  [ -n "$image_package" ] || { echo "no kernel named by linux-image-$flavour" >&2; return 1; }
  image_root=$(fetch_package "$image_package" "$cache")
  kernel_image=$(ls "$image_root"/boot/vmlinuz-*)
  kernel_release=${kernel_image##*/vmlinuz-}
}

# The top folders of a merged /usr are links into it, as on the build
# machine, so that a library reached through either path is one file.
make_root() {
  local root=$1 top
  mkdir -p "$root/usr" "$root/guest-tools"
  # The guest's inits mount /tmp with it.
  cp "${BASH_SOURCE[0]%/*}/mount-sticky-tmp" "$root/guest-tools/"
  for top in bin sbin lib; do
    if [ -L "/$top" ]; then
      mkdir -p "$root/usr/$top"
      ln -s "usr/$top" "$root/$top"
    fi
  done
}

add_busybox() {
  local root=$1 busybox
  busybox=$(fetch_package busybox-static "$2")
  mkdir -p "$root/bin"
  cp "$busybox/bin/busybox" "$root/bin/busybox"
}

# The tests that hold a store locked from another process start the sqlite3
# shell, as an operator would; its libraries come from the multiarch folders
# (the armhf-kernel group of scripts/install-deps.sh installs them).
add_sqlite_shell() {
  local root=$1 shell
  shell=$(fetch_package sqlite3 "$2")
  mkdir -p "$root/usr/bin"
  cp "$shell/usr/bin/sqlite3" "$root/usr/bin/sqlite3"
  add_programs "$root" "$shell/usr/bin/sqlite3"
}

# The path of an ARM shared library by soname, searched where the dynamic
# linker would search: the program's run path, then the multiarch folders.
find_arm_library() {
  local name=$1 runpath=$2 dir
  local IFS=:
  for dir in $runpath "${arm_lib_dirs[@]}"; do
    if [ -e "$dir/$name" ]; then
      echo "$dir/$name"
      return 0
    fi
  done
  echo "no $name for the ARM loader (run path: $runpath)" >&2
  return 1
}

add_programs() {
  local root=$1
  shift
  local -A seen=()
  local todo=("$@" /lib/ld-linux-armhf.so.3)
  while [ ${#todo[@]} -gt 0 ]; do
    local file=${todo[-1]}
    unset 'todo[-1]'
    [ -z "${seen[$file]:-}" ] || continue
    seen[$file]=1
    # Copies the file and, for a link, the file it leads to at its own path.
    mkdir -p "$root$(dirname "$file")"
    cp -a "$file" "$root$file"
    if [ -L "$file" ]; then
      todo+=("$(readlink -f "$file")")
      continue
    fi
    local dynamic runpath needed
    dynamic=$(arm-linux-gnueabihf-readelf -d "$file" 2>/dev/null) || continue
    runpath=$(sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p' <<<"$dynamic")
    for needed in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic"); do
      local library
      library=$(find_arm_library "$needed" "$runpath") || return 1
      todo+=("$library")
    done
  done
}

make_initramfs() {
  local root=$1 out=$2
  (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$out"
}

boot_kernel() {
  local initramfs=$1 log=$2
  shift 2
  local qemu=(timeout "${guest_timeout:-1800}"
    qemu-system-arm -M virt -cpu cortex-a15 -m 1536 -nographic -no-reboot -nic none
    -kernel "$kernel_image" -initrd "$initramfs"
    -append "console=ttyAMA0 panic=-1 quiet" "$@")
  if [ "${guest_echo:-0}" = 1 ]; then
    "${qemu[@]}" </dev/null 2>&1 | tee "$log" | sed -u 's/\r$//'
    return "${PIPESTATUS[0]}"
  fi
  "${qemu[@]}" </dev/null >"$log" 2>&1
}
