#!/usr/bin/env python3
"""Decodes a scan-information file with struct, field by field, and checks
its layout: head, drive record at 160, file-system block at 2812, items.
Usage: decode_scan_file.py FILE [OPTION...] [+ FILE [OPTION...]]...: each
file with its own options, in one run (a python start costs a second on a
busy machine); every file is checked, each refused one named."""
import struct, sys

TAG = b"KestrinVorlaneScanInfo001"
MAKER = b"Kestrin Vorlane Voroz Adorirez scan information"

def check(argv):
    path = argv[0]
    want_fat = int(argv[argv.index("--fat-type") + 1]) if "--fat-type" in argv else None
    data = open(path, "rb").read()
    assert data[0:26] == TAG + b"\0", "tag"
    assert data[32:96].split(b"\0")[0] == MAKER, "maker text"
    assert data[96:160].split(b"\0")[0], "date text"
    rec = data[160:2812]
    kind, = struct.unpack_from("<I", rec, 2488)
    ss, = struct.unpack_from("<I", rec, 2508)
    ss = ss or 512
    fs = rec[2529]
    if "--record" in argv:
        # The saved source, one field a line, for the scripts' checks.
        vol, source = struct.unpack_from("<II", rec, 2500)
        path_len, = struct.unpack_from("<I", rec, 2516)
        print("kind=%d" % kind)
        print("volume=%d" % (1 if vol else 0))
        print("volume_source=%d" % source)
        print("fs=%d" % fs)
        print("start=%d" % struct.unpack_from("<Q", rec, 2448))
        print("serial=%s" % rec[2176:2304].split(b"\0")[0].decode())
        print("path=%s" % rec[1664:1664 + min(path_len, 256)].decode("utf-16-le").split("\0")[0])
    assert rec[2648:2652] == b"\0\0\0\0", "list link is a zero placeholder"
    p = 2812
    if fs in (2, 3, 4) and kind in (5, 6, 7):
        p += 8  # the volume length opens the block
    if fs == 2:
        fat_sectors, fat_type, fat_state, clusters = struct.unpack_from("<IBBI", data, p)
        p += 10 + fat_sectors * ss + 1 + 4 + 4 + 1
        if want_fat is not None:
            assert fat_type == want_fat, ("fat type", fat_type)
    elif fs == 3:
        spc, used, code, state, fat_len, root, fat_off, clusters = struct.unpack_from("<IIBBIIII", data, p)
        assert spc and clusters and code == 3
        p += 26 + (fat_len * ss if state != 2 else 0) + 1
        if "--exfat" in argv:
            assert state != 2, "table kept"
    elif fs == 4:
        spc, mft, mirr, runs, run_bytes, _sw, _map, sel = struct.unpack_from("<IQQIIHIB", data, p)
        assert run_bytes == runs * 25 and sel in (0, 1)
        p += 35 + run_bytes + 1
    if "--count-at-2812" in argv:
        assert p == 2812, "no block: the count follows the record"
    count, = struct.unpack_from("<I", data, p)
    p += 4
    n = 0
    while n < count and p < len(data):
        assert p + 84 <= len(data)
        assert data[p + 72] == 3, "check byte"
        assert data[p + 79:p + 83] == b"\0\0\0\0", "no heap address"
        p += 84
        nb, = struct.unpack_from("<I", data, p); p += 4
        assert nb <= 510 and nb % 2 == 0
        p += nb
        tb, = struct.unpack_from("<I", data, p); p += 4
        assert tb <= 32 and (tb == 0 or data[p + tb - 1] == 0)
        p += tb
        n += 1
    assert p == len(data), ("trailing bytes", p, len(data))
    assert n >= 1

def main():
    groups = [[]]
    for a in sys.argv[1:]:
        if a == "+":
            groups.append([])
        else:
            groups[-1].append(a)
    refused = 0
    for g in groups:
        try:
            check(g)
        except (AssertionError, struct.error, OSError, IndexError) as e:
            print("%s: decoder refused the file: %r" % (" ".join(g), e))
            refused += 1
    sys.exit(1 if refused else 0)

if __name__ == "__main__":
    main()
