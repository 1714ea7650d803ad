#!/usr/bin/env python3
"""FAT directory-walk speed: kvscan against fls and a plain read, same run.

usage: fat_bench.py KVSCAN [WORKDIR]

Makes (once, kept in WORKDIR) an 8 GiB sparse FAT32 image with mkfs.vfat and
mtools: 50,000 small JPEG-like files in a camera and photo-library tree
(DCIM/1xxCANON folders of 500 8.3 names, Pictures/<year>/<event> folders of
500 long names), then deletes a fixed 20% of them with mdel. Then times, cold
(the image's pages dropped with posix_fadvise DONTNEED) and warm:
  - a plain read of every allocated extent of the image (the bytes that
    really live on disk: boot area, both tables, directories and file data),
  - fls -r -p IMAGE (sleuthkit),
  - kvscan scan --fs fat IMAGE,
and checks that the two listings agree on the files and the deleted ones.
"""
import os
import random
import shutil
import subprocess
import sys
import time

FOLDERS_DCIM = 80
FOLDERS_LIB = 20
PER_FOLDER = 500
DELETED_SHARE = 0.2
IMAGE_BYTES = 8 << 30
EVENTS = ["Summer holiday", "Birthday party", "Wedding", "Garden", "Snow trip", "Concert",
          "Graduation", "Beach day", "Family visit", "City walk"]


def log(msg):
    print(msg, flush=True)


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def jpeg_like(rng, n):
    # SOI, an Exif APP1 header, filler, EOI: enough for a signature test.
    body = os.urandom(n)
    return b"\xff\xd8\xff\xe1\x00\x16Exif\x00\x00II*\x00\x08\x00\x00\x00" + body + b"\xff\xd9"


def tree():
    """(folder path on the volume, [file names]) in creation order."""
    out = []
    num = 1
    for f in range(FOLDERS_DCIM):
        names = []
        for _ in range(PER_FOLDER):
            names.append(f"IMG_{num % 10000:04d}.JPG")
            num += 1
        out.append((f"DCIM/{100 + f}CANON", names))
    for f in range(FOLDERS_LIB):
        year = 2015 + f // len(EVENTS)
        event = f"{EVENTS[f % len(EVENTS)]} {year}"
        out.append((f"Pictures/{year}/{event}", [f"{event} - {i + 1:04d}.jpg" for i in range(PER_FOLDER)]))
    return out


def make_image(img, work):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")
    stage = os.path.join("/dev/shm" if os.path.isdir("/dev/shm") else work, "fatbench-stage")
    shutil.rmtree(stage, ignore_errors=True)
    rng = random.Random(20261215)
    layout = tree()
    t0 = time.monotonic()
    for folder, names in layout:
        d = os.path.join(stage, folder)
        os.makedirs(d)
        for n in names:
            with open(os.path.join(d, n), "wb") as fh:
                fh.write(jpeg_like(rng, rng.randint(1000, 12000)))
    if os.path.exists(img):
        os.remove(img)
    with open(img, "wb") as fh:
        fh.truncate(IMAGE_BYTES)
    run(["mkfs.vfat", "-F", "32", "-n", "CAMERA", img], stdout=subprocess.DEVNULL, env=env)
    made = set()
    for folder, _ in layout:
        parts = folder.split("/")
        for i in range(1, len(parts)):
            p = "/".join(parts[:i])
            if p not in made:
                run(["mmd", "-i", img, "::" + p], env=env)
                made.add(p)
    # One mcopy per folder: -s copies the whole staged folder in one run.
    for folder, _ in layout:
        parent = folder.rsplit("/", 1)[0]
        run(["mcopy", "-i", img, "-s", os.path.join(stage, folder), "::" + parent + "/"], env=env)
    victims = []
    for folder, names in layout:
        victims += [f"::{folder}/{n}" for n in names]
    victims = sorted(rng.sample(victims, int(len(victims) * DELETED_SHARE)))
    for i in range(0, len(victims), 1000):
        run(["mdel", "-i", img] + victims[i:i + 1000], env=env)
    shutil.rmtree(stage, ignore_errors=True)
    log(f"image made with mkfs.vfat + mtools (mmd, mcopy -s, mdel) in {time.monotonic() - t0:.1f} s")


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pagecache import drop_file as drop_cache  # noqa: E402


def extents(path):
    """Allocated (offset, length) runs of a sparse file."""
    fd = os.open(path, os.O_RDONLY)
    out = []
    try:
        size = os.fstat(fd).st_size
        off = 0
        while off < size:
            try:
                data = os.lseek(fd, off, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(fd, data, os.SEEK_HOLE)
            out.append((data, hole - data))
            off = hole
    finally:
        os.close(fd)
    return out


def plain_read(path, runs):
    fd = os.open(path, os.O_RDONLY)
    total = 0
    t0 = time.monotonic()
    try:
        for off, n in runs:
            end = off + n
            while off < end:
                b = os.pread(fd, min(1 << 20, end - off), off)
                if not b:
                    break
                total += len(b)
                off += len(b)
    finally:
        os.close(fd)
    return time.monotonic() - t0, total


def timed(args, out_path):
    with open(out_path, "wb") as out, open(out_path + ".err", "wb") as err:
        t0 = time.monotonic()
        subprocess.run(args, stdout=out, stderr=err, check=True)
        return time.monotonic() - t0


def fls_counts(path):
    files = deleted = 0
    for line in open(path, encoding="utf-8", errors="replace"):
        head, _, name = line.rstrip("\n").partition(":\t")
        if not head.startswith("r/r") or "$OrphanFiles" in name or name.startswith("$"):
            continue
        if not name.lower().endswith((".jpg", ".jpeg")):
            continue
        files += 1
        deleted += "*" in head
    return files, deleted


def kvscan_counts(path):
    files = deleted = 0
    with open(path, encoding="utf-8", errors="replace") as fh:
        next(fh)
        for line in fh:
            col = line.rstrip("\n").split("\t")
            if col[2] != "file":
                continue
            files += 1
            deleted += col[9] == "1"
    return files, deleted


def main():
    kvscan = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-fat")
    os.makedirs(work, exist_ok=True)
    img = os.path.join(work, "fat32-8g.img")
    stamp = img + ".done"
    if not os.path.exists(stamp):
        make_image(img, work)
        open(stamp, "w").close()
    runs = extents(img)
    on_disk = sum(n for _, n in runs)
    total_files = (FOLDERS_DCIM + FOLDERS_LIB) * PER_FOLDER
    log(f"image {img}: {os.path.getsize(img) / (1 << 30):.0f} GiB, {on_disk / 1e6:.1f} MB allocated; "
        f"{total_files} files made, {int(total_files * DELETED_SHARE)} deleted")

    res = {}
    for mode in ("cold", "warm"):
        if mode == "cold":
            drop_cache(img)
        else:
            plain_read(img, runs)  # make sure every page is cached
        t, n = plain_read(img, runs)
        res["read", mode] = t
        log(f"plain read {mode}: {n / 1e6:.1f} MB in {t:.3f} s = {n / 1e6 / t:.1f} MB/s")
        for tool, args in (("fls", ["fls", "-r", "-p", img]),
                           ("kvscan", [kvscan, "scan", "--fs", "fat", img])):
            if mode == "cold":
                drop_cache(img)
            t = timed(args, os.path.join(work, f"{tool}-{mode}.txt"))
            res[tool, mode] = t
            log(f"{tool} {mode}: {t:.3f} s ({t / res['read', mode]:.2f} x plain read)")

    ff, fd = fls_counts(os.path.join(work, "fls-warm.txt"))
    kf, kd = kvscan_counts(os.path.join(work, "kvscan-warm.txt"))
    agree = ff == kf and fd == kd
    log(f"check: fls {ff} files ({fd} deleted), kvscan {kf} files ({kd} deleted): "
        f"{'agree' if agree else 'DIFFER'}")
    for mode in ("cold", "warm"):
        ratio = res["kvscan", mode] / res["fls", mode]
        log(f"{mode}: kvscan {res['kvscan', mode]:.3f} s / fls {res['fls', mode]:.3f} s = {ratio:.2f} "
            f"(target <= 1.00)")
    ok = agree and all(res["kvscan", m] <= res["fls", m] for m in ("cold", "warm"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
