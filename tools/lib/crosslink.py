#!/usr/bin/env python3
"""Gives a file on a FAT32 or exFAT image a second directory entry in another
folder, naming the same clusters: what a move between folders leaves when a
pulled drive keeps the new entry and loses the removal of the old one.

    crosslink.py IMAGE fat32|exfat FILE FOLDER

FILE and FOLDER are paths inside the image ("资料/ulxjm/ffffff/a.txt",
"资料"). The file's entries (long name and short entry on FAT32; the file,
stream and name entries on exFAT, whose checksum covers only themselves)
are copied byte for byte into free slots of FOLDER. Exits 1 with a reason
when a path is not found or the folder has no room.
"""
import struct
import sys


class Image:
    def __init__(self, path):
        self.f = open(path, "r+b")

    def read(self, offset, size):
        self.f.seek(offset)
        return self.f.read(size)

    def write(self, offset, data):
        self.f.seek(offset)
        self.f.write(data)


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


class Fat32:
    def __init__(self, img):
        self.img = img
        bs = img.read(0, 512)
        bps, spc, reserved, fats = u16(bs, 11), bs[13], u16(bs, 14), bs[16]
        self.fat = reserved * bps
        self.heap = (reserved + fats * u32(bs, 36)) * bps
        self.csize = spc * bps
        self.root = u32(bs, 44)

    def chain(self, c):
        while 2 <= c < 0x0FFFFFF8:
            yield c
            c = u32(self.img.read(self.fat + 4 * c, 4), 0) & 0x0FFFFFFF

    def slots(self, folder):  # offsets of the folder's 32-byte entries
        for c in self.chain(folder):
            base = self.heap + (c - 2) * self.csize
            for k in range(self.csize // 32):
                yield base + 32 * k

    def entries(self, folder):  # (name, first cluster, offsets of the whole set)
        parts, run = {}, []
        for off in self.slots(folder):
            e = self.img.read(off, 32)
            if e[0] == 0:
                return
            if e[0] == 0xE5:
                parts, run = {}, []
                continue
            if e[11] == 0x0F:
                raw = e[1:11] + e[14:26] + e[28:32]
                parts[e[0] & 0x1F] = raw.decode("utf-16-le", "replace")
                run.append(off)
                continue
            if parts:
                name = "".join(parts[k] for k in sorted(parts)).split("\0")[0]
            else:
                base, ext = e[0:8].decode("latin-1").rstrip(), e[8:11].decode("latin-1").rstrip()
                if e[12] & 0x08:
                    base = base.lower()
                if e[12] & 0x10:
                    ext = ext.lower()
                name = base + ("." + ext if ext else "")
            yield name, (u16(e, 20) << 16) | u16(e, 26), run + [off]
            parts, run = {}, []

    def free_run(self, folder, count):
        run = []
        for off in self.slots(folder):
            first = self.img.read(off, 1)[0]
            run = run + [off] if first in (0, 0xE5) else []
            if len(run) == count:
                return run
        return None


class ExFat:
    def __init__(self, img):
        self.img = img
        bs = img.read(0, 512)
        bps, spc = 1 << bs[108], 1 << bs[109]
        self.fat = u32(bs, 80) * bps
        self.heap = u32(bs, 88) * bps
        self.csize = bps * spc
        self.root = (u32(bs, 96), False, 0)

    def clusters(self, folder):
        first, contiguous, length = folder
        if contiguous:
            for k in range((length + self.csize - 1) // self.csize):
                yield first + k
            return
        c = first
        while 2 <= c < 0xFFFFFFF7:
            yield c
            c = u32(self.img.read(self.fat + 4 * c, 4), 0)

    def slots(self, folder):
        for c in self.clusters(folder):
            base = self.heap + (c - 2) * self.csize
            for k in range(self.csize // 32):
                yield base + 32 * k

    def entries(self, folder):
        offs = list(self.slots(folder))
        k = 0
        while k < len(offs):
            e = self.img.read(offs[k], 32)
            if e[0] == 0:
                return
            if e[0] != 0x85:
                k += 1
                continue
            count = e[1]
            run = offs[k : k + 1 + count]
            stream = self.img.read(run[1], 32)
            name = "".join(
                self.img.read(o, 32)[2:32].decode("utf-16-le", "replace") for o in run[2:]
            )[: stream[3]]
            yield name, (u32(stream, 20), bool(stream[1] & 2), u64(stream, 24)), run
            k += 1 + count

    def free_run(self, folder, count):
        run = []
        for off in self.slots(folder):
            run = run + [off] if self.img.read(off, 1)[0] < 0x80 else []
            if len(run) == count:
                return run
        return None


def find(fs, path):
    folder, found = fs.root, None
    for part in [p for p in path.split("/") if p]:
        found = next((e for e in fs.entries(folder) if e[0].lower() == part.lower()), None)
        if not found:
            sys.exit(f"crosslink: {path}: no {part}")
        folder = found[1]
    return found, folder


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in ("fat32", "exfat"):
        sys.exit(__doc__)
    img = Image(sys.argv[1])
    fs = Fat32(img) if sys.argv[2] == "fat32" else ExFat(img)
    (name, _, run), _ = find(fs, sys.argv[3])
    _, folder = find(fs, sys.argv[4])
    if any(e[0].lower() == name.lower() for e in fs.entries(folder)):
        sys.exit(f"crosslink: {sys.argv[4]} already holds {name}")
    free = fs.free_run(folder, len(run))
    if not free:
        sys.exit(f"crosslink: no room in {sys.argv[4]}")
    for src, dst in zip(run, free):
        img.write(dst, img.read(src, 32))
    img.f.close()
    print(f"crosslink: {sys.argv[3]} also named {sys.argv[4]}/{name}")


main()
