#!/usr/bin/env python3
"""How the file-system walks grow with the number of files: kvscan against
fls -r on NTFS and FAT32 images of many small files, half of them deleted.

usage: scale_bench.py [--files N[,N...]] [--fs ntfs,fat32] [--work DIR]
                      [--label NAME=KVSCAN ...] KVSCAN

Makes (once per size, kept in DIR) with Debian's tools:
  - NTFS: mkntfs, then an ntfs-3g mount (root, FUSE) where the files are
    written and half of them removed;
  - FAT32: mkfs.vfat, mmd and mcopy -s of staged folders, mdel of half.
Files are 1,000 to a folder, named Innnnnnn.JPG (8.3 names, so FAT32 needs
no long-name entries), each a few hundred bytes of JPEG-like data.

Then, in one run and from a warm page cache, times each kvscan given and
fls -r, and reads each one's peak memory (GNU time's %M). Prints the
ratios against fls, the walk and lost-entry search seconds from kvscan's
summary (NTFS), the bytes a listed file costs above kvscan's base (the same
kvscan on an empty volume of the same kind; the carving threads make that
base vary by tens of MB), and, for each size after the first, the bytes each
further row cost (the growth of the peak over the growth of the rows),
which no base blurs.
Extra --label NAME=PATH entries run other kvscan builds (an older one, say)
in the same run.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

PER_FOLDER = 1000


def log(msg):
    print(msg, flush=True)


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def jpeg_like(n):
    return b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + b"\x11" * n + b"\xff\xd9"


def layout(files):
    """[(folder, [names])]: folders of PER_FOLDER files, in two levels."""
    out = []
    num = 0
    for f in range((files + PER_FOLDER - 1) // PER_FOLDER):
        n = min(PER_FOLDER, files - num)
        out.append((f"D{f // 100:03d}/F{f:05d}", [f"I{num + i:07d}.JPG" for i in range(n)]))
        num += n
    return out


def victims(lay, seed):
    rng = random.Random(seed)
    out = []
    for folder, names in lay:
        out += [(folder, n) for n in rng.sample(names, len(names) // 2)]
    return out


def image_bytes(files):
    # Room for every file's cluster, the tables and the MFT, with slack.
    return max(256 << 20, files * 8192 + (128 << 20))


def make_ntfs(img, files):
    lay = layout(files)
    with open(img, "wb") as fh:
        fh.truncate(image_bytes(files) * 2)
    run(["mkntfs", "-F", "-Q", "-q", "-L", "SCALE", img], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if files == 0:
        return
    mnt = tempfile.mkdtemp(prefix="kv-scale-")
    run(["ntfs-3g", img, mnt])
    try:
        body = jpeg_like(300)
        for folder, names in lay:
            d = os.path.join(mnt, folder)
            os.makedirs(d, exist_ok=True)
            for n in names:
                with open(os.path.join(d, n), "wb") as fh:
                    fh.write(body)
        for folder, n in victims(lay, files):
            os.remove(os.path.join(mnt, folder, n))
    finally:
        run(["umount", mnt])
        os.rmdir(mnt)


def make_fat32(img, files, work):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")
    lay = layout(files)
    with open(img, "wb") as fh:
        fh.truncate(image_bytes(files))
    run(["mkfs.vfat", "-F", "32", "-s", "8", "-n", "SCALE", img], stdout=subprocess.DEVNULL, env=env)
    if files == 0:
        return
    stage = tempfile.mkdtemp(prefix="kv-scale-stage-", dir="/dev/shm" if os.path.isdir("/dev/shm") else work)
    try:
        body = jpeg_like(300)
        tops = set()
        for folder, names in lay:
            top = folder.split("/")[0]
            if top not in tops:
                run(["mmd", "-i", img, "::" + top], env=env)
                tops.add(top)
            d = os.path.join(stage, folder)
            os.makedirs(d)
            for n in names:
                with open(os.path.join(d, n), "wb") as fh:
                    fh.write(body)
            run(["mcopy", "-i", img, "-s", d, "::" + top + "/"], env=env)
            shutil.rmtree(d)
        gone = [f"::{folder}/{n}" for folder, n in victims(lay, files)]
        for i in range(0, len(gone), 2000):
            run(["mdel", "-i", img] + gone[i:i + 2000], env=env)
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def image(fs, files, work):
    img = os.path.join(work, f"{fs}-{files}.img")
    if not os.path.exists(img + ".done"):
        t0 = time.monotonic()
        if os.path.exists(img):
            os.remove(img)
        if fs == "ntfs":
            make_ntfs(img, files)
        else:
            make_fat32(img, files, work)
        open(img + ".done", "w").close()
        log(f"made {img} ({files} files, half deleted) in {time.monotonic() - t0:.0f} s")
    return img


def measure(args):
    """(seconds, peak RSS in bytes, stdout lines, stderr text) of one run."""
    # GNU time reads the peak of its own child: a child forked from this
    # script would start from the script's own pages.
    with tempfile.NamedTemporaryFile() as peak, tempfile.TemporaryFile() as err:
        t0 = time.monotonic()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + args, stdout=subprocess.PIPE, stderr=err)
        lines = 0
        while True:
            chunk = p.stdout.read(1 << 20)
            if not chunk:
                break
            lines += chunk.count(b"\n")
        p.wait()
        seconds = time.monotonic() - t0
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
        if p.returncode not in (0, 1):
            sys.exit(f"{args[0]} failed ({p.returncode}): {text[-2000:]}")
        kib = int(open(peak.name).read().split()[-1])
        return seconds, kib * 1024, lines, text


def warm(img):
    with open(img, "rb") as fh:
        while fh.read(8 << 20):
            pass


def passes(text):
    m = re.search(r"walk ([0-9.]+) s, lost-entry search ([0-9.]+) s", text)
    return (float(m.group(1)), float(m.group(2))) if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kvscan")
    ap.add_argument("--files", default="100000")
    ap.add_argument("--fs", default="ntfs,fat32")
    ap.add_argument("--work", default="/tmp/kv-scale-bench")
    ap.add_argument("--label", action="append", default=[], help="NAME=KVSCAN, another build in the same run")
    ap.add_argument("--repeat", type=int, default=1, help="runs of each tool; the fastest counts")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    builds = [("kvscan", os.path.abspath(a.kvscan))]
    for entry in a.label:
        name, _, path = entry.partition("=")
        builds.append((name, os.path.abspath(path)))
    for fs in a.fs.split(","):
        kind = "ntfs" if fs == "ntfs" else "fat"
        empty = image(fs, 0, a.work)
        previous = {}  # build -> (peak, rows) of the last size
        for files in [int(x) for x in a.files.split(",")]:
            img = image(fs, files, a.work)
            warm(img)
            fls_t, fls_m = min((measure(["fls", "-r", img])[:2] for _ in range(a.repeat)), key=lambda r: r[0])
            log(f"{fs} {files} files: fls -r {fls_t:.2f} s, {fls_m / 1e6:.0f} MB")
            for name, exe in builds:
                # The base varies with the carving threads' timing: the least of three runs.
                base = min(measure([exe, "scan", "--fs", kind, empty])[1] for _ in range(3))
                best = None
                for _ in range(a.repeat):
                    r = measure([exe, "scan", "--fs", kind, img])
                    if best is None or r[0] < best[0]:
                        best = r
                t, m, rows, text = best
                line = (f"  {name}: {t:.2f} s ({t / fls_t:.2f} x fls), peak {m / 1e6:.0f} MB ({m / fls_m:.2f} x fls), "
                        f"{rows - 1} rows, {(m - base) / max(rows - 1, 1):.0f} B/row above its base of {base / 1e6:.0f} MB")
                p = passes(text)
                if p:
                    line += f"; walk {p[0]:.3f} s, lost-entry search {p[1]:.3f} s"
                if name in previous and rows > previous[name][1]:
                    line += f"; {(m - previous[name][0]) / (rows - previous[name][1]):.0f} B a further row"
                previous[name] = (m, rows)
                log(line)


if __name__ == "__main__":
    main()
