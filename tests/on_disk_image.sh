#!/usr/bin/env bash
# Runs a test program with its scratch folders (TMPDIR) on a fresh disk image of one
# kind, mounted for the run and removed after it:
#   fusefat, exfat-fuse  FAT and exFAT through FUSE, as a desktop may mount a USB stick
#   vfat                 the kernel's own FAT driver
# Exits 77, saying why, where this machine cannot mount that kind.
#   on_disk_image.sh KIND PROGRAM [ARGUMENTS...]
set -euo pipefail
kind=$1
shift

skip() {
  echo "skipped: $*"
  exit 77
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "no $tool here (scripts/setup.sh installs it)"
  done
}

[ "$(id -u)" = 0 ] || skip "mounting a disk image needs root"
case $kind in
  fusefat) need mkfs.vfat fusefat ;;
  exfat-fuse) need mkfs.exfat mount.exfat-fuse losetup ;;
  vfat) need mkfs.vfat ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
case $kind in
  fusefat | exfat-fuse) [ -c /dev/fuse ] || skip "no /dev/fuse (a container without FUSE)" ;;
esac

work=$(mktemp -d)
disk=$work/disk
loop=
cleanup() {
  if mountpoint -q "$disk"; then umount "$disk"; fi
  if [ -n "$loop" ]; then losetup -d "$loop"; fi
  rm -rf "$work"
}
trap 'status=$?; cleanup; exit $status' EXIT
mkdir "$disk"
truncate -s 64M "$work/image"

case $kind in
  fusefat)
    mkfs.vfat "$work/image" >/dev/null
    fusefat -o rw+ "$work/image" "$disk" >"$work/mount.log" 2>&1 || skip "fusefat cannot mount: $(tail -1 "$work/mount.log")"
    ;;
  exfat-fuse)
    mkfs.exfat "$work/image" >/dev/null
    # Run as root it takes block devices only.
    loop=$(losetup -f --show "$work/image" 2>"$work/mount.log") || skip "no loop device: $(tail -1 "$work/mount.log")"
    mount.exfat-fuse "$loop" "$disk" >"$work/mount.log" 2>&1 || skip "exfat-fuse cannot mount: $(tail -1 "$work/mount.log")"
    ;;
  vfat)
    mkfs.vfat "$work/image" >/dev/null
    mount -t vfat -o loop "$work/image" "$disk" 2>"$work/mount.log" || skip "cannot mount FAT: $(head -1 "$work/mount.log")"
    ;;
esac
echo "on $(findmnt -no FSTYPE "$disk") at $disk"
TMPDIR=$disk "$@"
