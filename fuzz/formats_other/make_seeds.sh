#!/usr/bin/env bash
# Writes the seed corpus of the format fuzz targets: small files made by
# ImageMagick, ffmpeg and djvulibre, and hand-made ones for formats no tool writes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
c=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$c"/{jp2,documents,anymap,eps,iff,otheraudio,ogg}

convert -size 24x16 gradient:red-blue "$c/jp2/small.jp2"
convert -size 24x16 gradient:red-blue -depth 8 -compress RLE "$c/documents/rle.psd"
convert -size 24x16 gradient:red-blue -type TrueColor "$c/documents/truecolour.tga"
convert -size 8x4 gradient:red-blue "$c/documents/plain.pict"
convert -size 24x16 gradient: -depth 8 "$c/anymap/grey.pgm"
convert -size 24x16 gradient:red-blue -depth 8 "$c/anymap/colour.ppm"
convert -size 24x16 gradient:red-blue eps2:"$c/eps/level2.eps"
ffmpeg -v error -y -f lavfi -i sine=duration=0.05 -c:a pcm_s16be "$c/iff/tone.aiff"
convert -size 24x16 gradient:red-blue "$tmp/p.ppm"
c44 "$tmp/p.ppm" "$c/iff/page.djvu"
ffmpeg -v error -y -f lavfi -i sine=duration=0.05 "$c/otheraudio/tone.au"
ffmpeg -v error -y -f lavfi -i sine=duration=0.05 -c:a pcm_s16be "$c/otheraudio/tone.caf"
ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a libvorbis "$c/ogg/tone.ogg"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:duration=0.1 -c:v libtheora "$c/ogg/pattern.ogv"

python3 - "$c" <<'PY'
import struct, sys
c = sys.argv[1]
def w(name, data):
    open(f"{c}/{name}", "wb").write(data)
be32 = lambda v: struct.pack(">I", v)
le32 = lambda v: struct.pack("<I", v)
# JPEG 2000 codestream whose last tile-part leaves its length open.
seg = lambda m, b: struct.pack(">HH", m, len(b) + 2) + b
cs = b"\xff\x4f" + seg(0xFF51, bytes(38)) + seg(0xFF52, bytes(10)) + seg(0xFF5C, bytes(5))
cs += seg(0xFF90, struct.pack(">HIBB", 0, 0, 0, 1)) + b"\xff\x93" + bytes(40) + b"\xff\xd9"
box = lambda t, p: be32(8 + len(p)) + t + p
w("jp2/open-tile.jp2", box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 " + bytes(4)) + be32(0) + b"jp2c" + cs)
# InDesign: page tables naming page 9, the XMP stream at page 10.
indd = bytearray(16) + b"DOCUMENT\x01"
indd += bytes(32768 - len(indd))
table = bytearray(4096); table[200:204] = le32(9)
indd += table + bytes(4096)
pkt = b"<?xpacket begin=''?>" + b" " * 40 + b"<?xpacket end='w'?>"
indd += bytes(40960 - len(indd)) + bytes(32) + le32(len(pkt)) + pkt + bytes(32)
w("documents/doc.indd", bytes(indd))
pict = bytearray(200); pict[62:64] = b"\x82\x00"; pict[64:68] = be32(100); pict[136:144] = be32(86) + b"jpeg"
w("documents/quicktime.pct", bytes(pict))
# Version 1 picture after its application header: a comment, a rectangle, the end.
v1 = struct.pack(">H4h", 0, 0, 0, 4, 8) + b"\x11\x01\xa0\x00\x82\x31" + struct.pack(">4h", 0, 0, 2, 2) + b"\xff"
w("documents/version1.pict", bytes(512) + struct.pack(">H", len(v1)) + v1[2:])
# Paint Shop Pro blocks and AJP records.
blk = lambda n: b"~BK\0" + struct.pack("<HI", 0, n) + bytes(n)
w("anymap/blocks.psp", b"Paint Shop Pro Image File\n\x1a".ljust(32, b"\0") + bytes(4) + blk(20) + blk(7))
rec = lambda k: k.ljust(712, b"\0")
w("anymap/records.ajp", rec(b"A J P 1 ") + rec(b"Image") + rec(b"Width"))
# EPS kinds: DOS header, EPSF-1.2, EPSF-3.0 with a setup section and gradient lines.
ps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%Title: (x.eps)\n%%EOF\n"
w("eps/dos.eps", b"\xc5\xd0\xd3\xc6" + le32(30) + le32(len(ps)) + bytes(8) + le32(30 + len(ps)) + le32(10) + b"\xff\xff" + ps + bytes(10))
w("eps/old.eps", b"%!PS-Adobe-2.0 EPSF-1.2\n%%CreationDate: today\n%%BeginDocument\n%%EOF\n%%EndDocument\nshowpage\n")
line = b"0" * 80 + b"\n"
w("eps/setup.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\nBegin_NonPrinting\n_BeginGradient\n<\n" + line * 3 + b">\n_EndGradient\nEnd_NonPrinting\n%%EndSetup\n%%EOF\n")
# An end comment that does not begin its line, and nothing after the last showpage.
w("eps/late-end.eps", b"%!PS-Adobe-2.0 EPSF-1.2\n%%CreationDate: today\n%%Begin000000000%%EOF\n%%EndDocument\nshowpage\n")
w("eps/data.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BeginData:      20 Binary Bytes\n" + bytes(20) + b"\n%%EOF\r\n")
# IFF family: picture, RPS, AIFF with an annotation.
ck = lambda i, d: i + be32(len(d)) + d + (b"\0" if len(d) % 2 else b"")
form = lambda t, d: ck(b"FORM", t + d)
w("iff/picture.iff", form(b"ILBM", ck(b"BMHD", struct.pack(">HH", 8, 4) + bytes(16)) + ck(b"CMAP", bytes(9)) + ck(b"BODY", bytes(32))))
w("iff/rps.rps", form(b"RPS2", ck(b"DATA", bytes(16))))
w("iff/annotated.aiff", form(b"AIFF", ck(b"COMM", bytes(18)) + ck(b"ANNO", b"Recorder: 2010-05-03 14:22:01\0" + bytes(12)) + ck(b"(c) ", b"Someone")))
# Audio: MIDI, AMR, DSS, NRA, SND.
w("otheraudio/song.mid", b"MThd" + be32(6) + struct.pack(">HHH", 1, 1, 96) + b"MTrk" + be32(12) + b"\x00\xff\x03\x04Lead" + bytes(4))
w("otheraudio/speech.amr", b"#!AMR\n" + (b"\x3c" + bytes(31)) * 3 + b"\x44" + bytes(5) + b"\x7c")
w("otheraudio/wide.amr", b"#!AMR-WB\n" + (b"\x44" + bytes(60)) * 2)
dss = bytearray(b"\x02dss" + bytes(1532)) + (b"\0\0\0\xff" + bytes(508)) * 3
w("otheraudio/memo.dss", bytes(dss))
nb = lambda i, n: i + le32(n) + bytes(n)
w("otheraudio/tune.nra", bytes(8) + nb(b"GULP", 4) + nb(b"WPMT", 6) + nb(b"GEPM", 10) + b"BUST" + le32(8) + bytes(4))
sub = lambda n: le32(0) + le32(n) + bytes(8) + b"RIFF" + bytes(n - 4)
w("otheraudio/bank.snd", b"ElecbyteSnd\0".ljust(512, b"\0") + sub(40) + sub(20))
w("otheraudio/au.snd", b".snd" + be32(24) + be32(16) + bytes(28) + b"data" + bytes(20))
cafck = lambda t, d: t + struct.pack(">q", len(d)) + d
w("otheraudio/paced.caf", b"caff\0\1\0\0" + cafck(b"desc", bytes(32)) + cafck(b"pakt", struct.pack(">qqii", 1, 441000, 0, 0)) + cafck(b"data", bytes(16)) + cafck(b"free", bytes(4)))
# Ogg Vorbis headers with a dated vendor text and a title.
def page(packet, seq):
    lacing = bytearray()
    left = len(packet)
    while True:
        n = min(left, 255); lacing.append(n); left -= n
        if left == 0 and n < 255: break
    return b"OggS\0" + bytes([2 if seq == 0 else 0]) + bytes(8) + le32(0x1234) + le32(seq) + le32(0) + bytes([len(lacing)]) + bytes(lacing) + packet
vendor = b"Xiph.Org libVorbis I 20090709"
title = b"TITLE=Tune: One"
ident = b"\x01vorbis" + bytes(23)
comment = b"\x03vorbis" + le32(len(vendor)) + vendor + le32(1) + le32(len(title)) + title + b"\x01"
w("ogg/comments.ogg", page(ident, 0) + page(comment, 1) + page(bytes(300), 2))
PY
