#!/usr/bin/env python3
"""Carving of real media files planted in a 1 GiB image, run by hand.

  media_bench.py make WORKDIR [--count N] [--sectors S]
      makes the media and the two 1 GiB images (random and zero filler) with
      tests/fixtures/carving_e2e/media_image.py (fixed seeds).
  media_bench.py run WORKDIR KVSCAN [HEADERFILE]
      for each image: carves it with `kvscan scan --fs raw --extract`, counts
      the planted files found byte-exact, the outputs that start inside a
      planted file and those that start in the filler, and compares the
      carving speed (a run without --extract) with a plain read of the image
      in the same run. Exit status 1 when a planted file is missed or any
      output starts inside a planted file or in the filler.
"""
import os
import re
import shutil
import subprocess
import sys
import time

SECTOR = 512
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures",
                       "carving_e2e", "media_image.py")


RUNS = 3  # best of: the machine may be busy with other work


def plain_read_mbs(img):
    size = os.path.getsize(img)
    best = 0.0
    for _ in range(RUNS + 1):  # the first run warms the cache
        t0 = time.monotonic()
        with open(img, "rb", buffering=0) as f:
            while f.read(1 << 20):
                pass
        best = max(best, size / (1 << 20) / (time.monotonic() - t0))
    return best


def carve_mbs(kvscan, headers, img):
    cmd = [kvscan, "scan", "--fs", "raw"] + (["--headers", headers] if headers else []) + [img]
    best = 0.0
    for _ in range(RUNS):
        p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
        m = re.search(r"carving ([0-9.]+) MB/s", p.stderr)
        best = max(best, float(m.group(1)) if m else 0.0)
    return best


def evaluate(work, kvscan, headers, filler):
    img = os.path.join(work, f"{filler}.img")
    out_dir = os.path.join(work, f"out-{filler}")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    cmd = [kvscan, "scan", "--fs", "raw", "--extract", out_dir] + (["--headers", headers] if headers else []) + [img]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    rows = [line.split("\t") for line in p.stdout.splitlines()]
    head = rows[0]
    col = {name: i for i, name in enumerate(head)}
    files = [r for r in rows[1:] if r[col["kind"]] == "file"]
    layout = []
    for line in open(os.path.join(work, "layout.tsv")):
        s, size, name = line.rstrip("\n").split("\t")
        layout.append((int(s), int(size), name))
    planted = {s: (size, name) for s, size, name in layout}
    spans = sorted((s, s + (size + SECTOR - 1) // SECTOR) for s, size, _ in layout)

    disk = open(img, "rb")

    def carved_bytes(r):
        # The file kvscan wrote where the TSV says so; without a "saved as"
        # column (numbered names on clashes cannot be told apart) the
        # carved extent of the image.
        if "saved as" in col:
            path = os.path.join(out_dir, r[col["saved as"]]) if r[col["saved as"]] else None
            return open(path, "rb").read() if path and os.path.exists(path) else b""
        disk.seek(int(r[col["start"]]) * SECTOR)
        return disk.read(int(r[col["size"]]))

    exact, inside, filler_hits, wrong = 0, 0, 0, []
    for r in files:
        s = int(r[col["start"]])
        if s in planted:
            size, name = planted[s]
            same = carved_bytes(r) == open(os.path.join(work, "media", name), "rb").read()
            if same:
                exact += 1
            else:
                wrong.append(f"not exact: {name}: {r[col['size']]} bytes carved, {size} planted")
        elif any(a < s < b for a, b in spans):
            inside += 1
            host = next(layout[i][2] for i in range(len(layout)) if layout[i][0] < s < spans[i][1])
            wrong.append(f"{r[col['type label']]} at sector {s} inside {host}")
        else:
            filler_hits += 1
    return exact, len(layout), inside, filler_hits, wrong


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    if sys.argv[1] == "make":
        return subprocess.run([sys.executable, FIXTURE, work] + sys.argv[3:]).returncode
    kvscan = sys.argv[3]
    headers = sys.argv[4] if len(sys.argv) > 4 else None
    ok = True
    for filler in ("random", "zero"):
        exact, total, inside, fill_hits, wrong = evaluate(work, kvscan, headers, filler)
        img = os.path.join(work, f"{filler}.img")
        cat = plain_read_mbs(img)
        carve = carve_mbs(kvscan, headers, img)
        print(f"{filler} filler: {exact}/{total} planted files byte-exact, {inside} outputs start inside a planted "
              f"file, {fill_hits} start in the filler; carving {carve:.1f} MB/s / plain read {cat:.1f} MB/s "
              f"= {carve / cat:.2f}")
        for w in wrong[:20]:
            print("  " + w)
        ok = ok and exact == total and inside == 0 and fill_hits == 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
