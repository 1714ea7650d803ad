#!/usr/bin/env python3
"""Carving speed against `cat` (and PhotoRec where installed), cold and warm.

  carve_vs_cat.py KVSCAN [WORKDIR] [--size G] [--runs N] [--threads N] [--images random,zero] [--loop]
                  [--startup-runs N] [--peer KVSCAN2]

Makes (once) the two images of bench/carving/media_bench.py (200 media files
planted in random and in zero filler; 1 GiB each, or --size G GiB: images of
another size in WORKDIR are made again), then for each image times, in
the same run and N times each (medians):
  - `cat IMAGE > /dev/null`,
  - `kvscan scan --fs raw IMAGE` (rows to /dev/null),
  - `photorec /d DIR /cmd IMAGE partition_none,fileopt,everything,enable,search`
    when photorec is on the PATH (a peer timed only; its output is deleted),
once with the page cache dropped before every run (cold: `echo 3 >
/proc/sys/vm/drop_caches`, as root), once with only the image's pages dropped
(source cold: the programs' code stays cached, as on a desktop where only the
disk being scanned is cold) and once with the image cached (warm).
Prints each median and the ratio cat time / tool time (1.0: as fast as a
plain read), the load average before and after, and kvscan's peak memory.
The image lists are checked: kvscan finds the same rows in every run.

Two more figures tell the scan from the program around it: kvscan's own
carving rate (the scan loop alone, from its stderr) against cat's rate, and
the start-up of each tool, timed on a 1 MiB image: a cold start reads the
program's code back from the disk after the cache drop, a cost that a
1 GiB image does not hide. Start-up times are short and swing with other work
on the machine: they take more runs (--startup-runs, 15). --peer times another kvscan build (main's,
say) in the same runs, start-up and scans, before against after; it must list the same rows. With --loop every image is also read through loop
devices of 512- and 4,096-byte sectors (made with losetup, detached at the
end), as a drive is.
"""
import re
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from pagecache import drop_file  # noqa: E402
MEDIA_BENCH = os.path.join(HERE, "media_bench.py")


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def evict(target, backing):
    """Drops the cached pages of the source alone (a loop device's and its backing file's); the
    programs' code stays cached, as it is on a desktop where the disk of lost photos is the cold part."""
    if target != backing:
        subprocess.run(["blockdev", "--flushbufs", target], check=True)
    drop_file(backing)


PEAK = {}
READ = {}  # bytes the tool's last run read from the disk (its page faults' readahead included)


RATE = re.compile(rb"carving ([0-9.]+) MB/s")
RATES = []  # kvscan's own carving rates (MiB/s) of the last timed runs


def timed(cmd, tool, stdout=subprocess.DEVNULL):
    """Wall time of cmd, and its standard output when asked; the tool's peak memory is kept."""
    t0 = time.monotonic()
    err = tempfile.TemporaryFile() if tool == "kvscan" else subprocess.DEVNULL
    p = subprocess.Popen(cmd, stdout=stdout, stderr=err)
    out = p.stdout.read() if stdout == subprocess.PIPE else None
    _, status, usage = os.wait4(p.pid, 0)
    if tool == "kvscan":
        err.seek(0)
        m = RATE.search(err.read())
        if m:
            RATES.append(float(m.group(1)))
    t = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit(f"{cmd[0]} failed ({p.returncode})")
    PEAK[tool] = max(PEAK.get(tool, 0), usage.ru_maxrss)
    READ[tool] = usage.ru_inblock * 512
    return t, out


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kvscan")
    ap.add_argument("work", nargs="?", default="/tmp/kv-carve-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--threads", type=int, default=None, help="kvscan --threads (default: its own choice)")
    ap.add_argument("--images", default="random,zero")
    ap.add_argument("--loop", action="store_true", help="also read each image through loop devices (512, 4096)")
    ap.add_argument("--size", type=float, default=1.0, help="image size in GiB (default 1)")
    ap.add_argument("--startup-runs", type=int, default=15)
    ap.add_argument("--peer", help="another kvscan build timed in the same runs (before against after)")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    size = int(a.size * (1 << 30)) // 4096 * 4096  # whole 4,096-byte sectors for the loop devices
    if size <= 0:
        raise SystemExit("--size takes a positive number of GiB")
    if not set(a.images.split(",")) <= {"random", "zero"}:
        raise SystemExit("--images takes random, zero or both")
    imgs = [os.path.join(a.work, f"{i}.img") for i in a.images.split(",")]
    if not all(os.path.exists(i) and os.path.getsize(i) == size for i in imgs):
        subprocess.run([sys.executable, MEDIA_BENCH, "make", a.work, "--sectors", str(size // 512)], check=True)
    can_drop = os.geteuid() == 0
    photorec = shutil.which("photorec")
    kv = [a.kvscan, "scan", "--fs", "raw"] + (["--threads", str(a.threads)] if a.threads else [])
    print(f"load average before: {load()}; {os.cpu_count()} cores; runs: {a.runs} (medians)")
    if not can_drop:
        print("not root: the cold runs cannot drop the page cache and are skipped")
    if not photorec:
        print("photorec is not installed (Debian package testdisk): not timed")

    peer = [a.peer] + kv[1:] if a.peer else None
    startup(a.work, kv, peer, can_drop, a.startup_runs)
    loops = []
    try:
        for name in a.images.split(","):
            img = os.path.join(a.work, f"{name}.img")
            targets = [(name, img)]
            if a.loop and can_drop:
                for ss in (512, 4096):
                    dev = subprocess.run(["losetup", "-f", "--show", "--sector-size", str(ss), img], check=True,
                                         stdout=subprocess.PIPE, text=True).stdout.strip()
                    loops.append(dev)
                    targets.append((f"{name} via {dev} ({ss})", dev))
            for label, target in targets:
                scan_one(label, target, img, kv, peer, photorec, can_drop, a)
    finally:
        for dev in loops:
            subprocess.run(["losetup", "-d", dev])
    peaks = ", ".join(f"{t} {kb / 1024:.0f} MiB" for t, kb in PEAK.items())
    print(f"load average after: {load()}; peak memory: {peaks}")
    return 0


def startup(work, kv, peer, can_drop, runs):
    """Cold and warm start-up of cat and kvscan (and its peer), on a 1 MiB image of zeros."""
    tiny = os.path.join(work, "startup-1m.img")
    if not os.path.exists(tiny):
        with open(tiny, "wb") as f:
            f.truncate(1 << 20)
    for mode in ("cold", "warm") if can_drop else ("warm",):
        tools = [("cat", ["cat", tiny]), ("kvscan", kv + [tiny])] + ([("peer", peer + [tiny])] if peer else [])
        times = {tool: [] for tool, _ in tools}
        read = {tool: [] for tool, _ in tools}
        for _ in range(runs):
            for tool, cmd in tools:
                if mode == "cold":
                    drop_caches()
                times[tool].append(timed(cmd, tool)[0])
                read[tool].append(READ[tool])
        med = {t: statistics.median(v) * 1000 for t, v in times.items()}
        # Bytes read stay put when other work on the machine makes the times swing.
        mb = {t: statistics.median(v) / 1e6 for t, v in read.items()}
        names = {"cat": "cat", "kvscan": "kvscan", "peer": peer[0] if peer else ""}
        line = f"start-up {mode} (1 MiB image): " + "; ".join(
            f"{names[t]} {med[t]:.0f} ms" + (f" ({mb[t]:.1f} MB read)" if mode == "cold" else "") for t in times)
        print(line, flush=True)


def scan_one(name, img, backing, kv, peer, photorec, can_drop, a):
    """Cold, source-cold and warm timings of cat, kvscan (its peer, and photorec) on img, an image or a
    loop device over the image file backing."""
    size_mb = os.path.getsize(backing) / 1048576
    rows = None
    for mode in ("cold", "source cold", "warm") if can_drop else ("warm",):
        times = {"cat": [], "kvscan": [], "peer": [], "photorec": []}
        RATES.clear()
        if mode == "warm":
            subprocess.run(["cat", img], stdout=subprocess.DEVNULL, check=True)
        for _ in range(a.runs):
            tools = [("cat", ["cat", img]), ("kvscan", kv + [img])]
            if peer:
                tools.append(("peer", peer + [img]))
            if photorec:
                tools.append(("photorec", None))
            for tool, cmd in tools:
                if mode == "cold":
                    drop_caches()
                elif mode == "source cold":
                    evict(img, backing)
                if tool == "photorec":
                    out = tempfile.mkdtemp(prefix="photorec-", dir=a.work)
                    cmd = [photorec, "/d", os.path.join(out, "recup"), "/cmd", img,
                           "partition_none,fileopt,everything,enable,search"]
                    t, _ = timed(cmd, tool)
                    shutil.rmtree(out, ignore_errors=True)
                elif tool in ("kvscan", "peer"):
                    t, out = timed(cmd, tool, stdout=subprocess.PIPE)
                    if rows is None:
                        rows = out
                    elif out != rows:
                        raise SystemExit(f"{tool} listed other rows on {name} than the first run")
                else:
                    t, _ = timed(cmd, tool)
                times[tool].append(t)
        cat = statistics.median(times["cat"])
        line = f"{name} {mode}: cat {cat:.3f} s ({size_mb / cat:.0f} MB/s)"
        for tool in ("kvscan", "peer", "photorec"):
            if times[tool]:
                t = statistics.median(times[tool])
                line += f"; {tool} {t:.3f} s, ratio cat/{tool} {cat / t:.2f}"
        if RATES:
            rate = statistics.median(RATES)
            line += f"; kvscan's scan alone {rate:.0f} MB/s, ratio {rate / (size_mb / cat):.2f}"
        print(line, flush=True)
    files = sum(1 for r in (rows or b"").split(b"\n")[1:] if b"\tfile\t" in r)
    print(f"{name}: kvscan lists {files} carved files")


if __name__ == "__main__":
    sys.exit(main())
