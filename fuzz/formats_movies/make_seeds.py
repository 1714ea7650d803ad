#!/usr/bin/env python3
"""Makes the seed corpus of the movie-parser fuzz targets:
    make_seeds.py FIXTURE_DIR
FIXTURE_DIR holds the output of tests/fixtures/formats_movies/make_movies.sh;
seeds are the first bytes of those files (headers, first boxes and packets)
and a few small hand-made files, written under corpus/<family>/."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
fixtures = sys.argv[1]


def write(family, name, data):
    d = os.path.join(here, 'corpus', family)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def head(name, n):
    path = os.path.join(fixtures, name)
    if not os.path.exists(path):
        return None
    with open(path, 'rb') as f:
        return f.read(n)


def box(t, body):
    return struct.pack('>I', 8 + len(body)) + t + body


def seed_head(family, name, n, fix=lambda b: b):
    b = head(name, n)
    if b is not None:
        write(family, name.replace('.', '_'), fix(b))


# QuickTime
seed_head('quicktime', 'movie_faststart.mov', 4096)
ftyp_qt = box(b'ftyp', b'qt  ' + b'\0\0\2\0' + b'qt  ')
tiff = (b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', 2) +
        struct.pack('<HHII', 0x110, 2, 15, 38) + struct.pack('<HHII', 0x132, 2, 20, 53) +
        b'\0\0\0\0' + b'Canon EOS 650D\0' + b'2012:03:04 10:20:30\0')
cnda = box(b'CNDA', b'\xff\xd8\xff\xe1' + struct.pack('>H', len(tiff) + 8) + b'Exif\0\0' + tiff + bytes(32))
mvhd = box(b'mvhd', bytes(12) + struct.pack('>II', 600, 6000) + bytes(80))
udta = box(b'udta', box(b'\xa9nam', struct.pack('>HH', 4, 0x55c4) + b'Trip'))
write('quicktime', 'camera', ftyp_qt + box(b'moov', mvhd + udta + cnda) + box(b'mdat', bytes(64)))
write('quicktime', 'mdat64', ftyp_qt + struct.pack('>I', 1) + b'mdat' + struct.pack('>Q', (4 << 30) + 8192))

# ISO base media
seed_head('isobmff', 'movie_faststart.mp4', 4096)
seed_head('isobmff', 'sound.m4a', 1024)
seed_head('isobmff', 'movie.3gp', 512)
seed_head('isobmff', 'movie.3g2', 512)
seed_head('isobmff', 'movie.f4v', 512)
m4a = head('sound_faststart.m4a', 2048)
if m4a is not None:
    write('isobmff', 'm4r', struct.pack('>I', 32) + m4a[4:28] + b'mp42' + m4a[28:])
mqt = struct.pack('>I', 24) + b'ftypmqt \0\0\0\0mqt qt  '
write('isobmff', 'mqv', mqt + box(b'prfl', bytes(8)) + box(b'mdat', bytes(100)) + box(b'moov', mvhd))

# MPEG streams
seed_head('mpegstream', 'mpeg1.mpg', 4096)
seed_head('mpegstream', 'mpeg2.vob', 4096)
seed_head('mpegstream', 'video.m1v', 2048, lambda b: b + b'\0\0\1\xb7')


def tagged(tag):
    def fix(b):
        return b[:215] + tag + b[219:]
    return fix


b = head('stream.m2ts', 192 * 21)
if b is not None:
    write('mpegstream', 'mts', tagged(b'HDMV')(b))
    write('mpegstream', 'tod', tagged(b'TSHV')(b))
moi = bytearray(600)
moi[0:2] = b'V6'
moi[2:6] = struct.pack('>I', 598)
moi[6:14] = struct.pack('>hBBBBH', 2010, 5, 7, 14, 3, 9500)
moi[218:220] = moi[230:232] = b'\x12\x34'
write('mpegstream', 'moi', bytes(moi))

# Matroska, MXF, VID
seed_head('matroska', 'movie.mkv', 4096)
seed_head('matroska', 'movie.webm', 4096)
seed_head('matroska', 'movie.mxf', 4096)
write('matroska', 'live_segment',
      b'\x1a\x45\xdf\xa3\xa3' + bytes(35) + b'\x18\x53\x80\x67\x01' + b'\xff' * 7 +
      b'\x1f\x43\xb6\x75\x01' + b'\xff' * 7 + b'\xe7\x81\x01' + b'\xa3\x84abcd' + b'\x1c\x53\xbb\x6b\x80')
write('matroska', 'res', b'RES ' + struct.pack('<I', 5000) + b'VID HEAD' + bytes(64))
write('matroska', 'fws', b'FWS\x07' + struct.pack('<I', 5000) + bytes(64))
apple = bytearray(512)
apple[0:16] = b'\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X'
apple[42:50] = struct.pack('>II', 3000, 1200)
apple[84:88] = b'ATTR'
apple[120:140] = b'xx&name=holiday.mov;'
write('matroska', 'appledouble', bytes(apple))

# DV: the first frame's header blocks
seed_head('dv', 'ntsc.dv', 4096)
seed_head('dv', 'pal.dv', 4096)

# RealMedia, RealAudio
seed_head('realmedia', 'movie.rm', 4096)


def chunk(cid, body):
    return cid + struct.pack('>I', 8 + len(body)) + body


prop = chunk(b'PROP', bytes(22) + struct.pack('>I', 125000) + bytes(16))
date = b'Creation Date' + bytes(4) + struct.pack('>H', 19) + b'2005-07-09 14:15:16'
rm = chunk(b'.RMF', bytes(10)) + prop + chunk(b'MDPR', bytes(32) + date) + chunk(b'DATA', bytes(200))
indx = b'INDX' + struct.pack('>IHIHI', 20 + 28, 0, 2, 0, 0) + bytes(28)
write('realmedia', 'indexed', rm + indx)
ra4 = b'.ra\xfd\0\4\0\0.ra4' + struct.pack('>I', 39) + bytes(39) + b'RaTC' + struct.pack('>I', 100) + bytes(100)
write('realmedia', 'ra4', ra4)
