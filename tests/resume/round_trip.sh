#!/usr/bin/env bash
# Scans each fixture with --save-scan and --extract, resumes the saved file
# with --extract, and compares the rows and the saved files; the written
# files are decoded field by field by decode_scan_file.py.
set -euo pipefail
export LC_ALL=C.UTF-8  # names reach the tools as UTF-8 whatever the caller's locale
trap 'echo "${0##*/}: line $LINENO: $BASH_COMMAND failed" >&2' ERR
kvscan=$1 fixtures=$2 out=$3 headers=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"; mkdir -p "$out"
# The fixtures are made side by side: on a busy machine each takes its own
# share of the processors, and the round trip waits for the slowest alone.
mkdir -p "$out/jpeg"
convert -size 64x48 xc:red -write "$out/jpeg/a.jpg" +delete -size 80x60 gradient: "$out/jpeg/b.jpg"
made=()
bash "$fixtures/fat/make_fat_images.sh" "$out/fat" >/dev/null 2>&1 & made+=($!)
bash "$fixtures/hfs/make_hfs.sh" "$out/hfs.img" 4 "$out/jpeg/a.jpg" "$out/jpeg/b.jpg" --delete b.jpg >/dev/null 2>&1 & made+=($!)
# The slowest (twenty large photos): the other images are checked meanwhile.
bash "$fixtures/hfs/make_hfsplus.sh" "$out/hfsplus.img" "$out/jpeg" >/dev/null 2>&1 & hfsplus=$!
# An NTFS volume with a photo written into its free clusters, to be carved.
{ bash "$fixtures/ntfs_carving/make_ntfs_carving.sh" "$out/ntfscarve" >/dev/null 2>&1 &&
  dd if="$out/ntfscarve/loose.jpg" of="$out/ntfscarve/ntfs.img" bs=512 seek=8000 conv=notrunc status=none &&
  cp "$out/ntfscarve/ntfs.img" "$out/ntfscarve.img"; } & made+=($!)
zcat "$fixtures/exfat/fuse.img.gz" > "$out/fuse.img"
zcat "$fixtures/ntfs/dcim.img.gz" > "$out/dcim.img"
zcat "$fixtures/ntfs/tree.img.gz" > "$out/tree.img"
for pid in "${made[@]}"; do wait "$pid"; done
# A carving of its own (--fs raw) of the FAT16 image, and one by a user-added
# format labelled AUDIO in the Video group, planted in an image of its own:
# the resume must give back the Video folder, AUDIO under it and the label.
cp "$out/fat/fat16.img" "$out/raw16.img"
user=()
if [ -n "$headers" ]; then
    python3 "$fixtures/carving/carvefixture.py" header "$headers" "$out/user.cfg" 4B56555345523031 4 0 AUDIO 3
    python3 "$fixtures/carving/carvefixture.py" image "$out/user.img" 2000 4B56555345523031 100,600
    user=("$out/user.img")
fi
# One image: scanned, resumed and compared; prints what differs, nothing when all agree.
check() {
    local img=$1 n args=() res=()
    n=$(basename "$img" .img)
    if [ "$n" = raw16 ]; then args=("--fs" "raw"); fi
    if [ "$n" = user ]; then args=("--fs" "raw" "--headers" "$out/user.cfg"); res=("--headers" "$out/user.cfg"); fi
    if ! "$kvscan" scan "${args[@]}" --save-scan "$out/$n.kvs" --extract "$out/$n.scan" "$img" > "$out/$n.scan.tsv" 2>/dev/null; then
        echo "$n: the scan failed"; return
    fi
    if ! "$kvscan" resume "${res[@]}" --extract "$out/$n.resume" "$out/$n.kvs" > "$out/$n.resume.tsv" 2>/dev/null; then
        echo "$n: the resume failed"; return
    fi
    if ! cmp -s "$out/$n.scan.tsv" "$out/$n.resume.tsv"; then
        echo "$n: rows differ"; diff "$out/$n.scan.tsv" "$out/$n.resume.tsv" | head -20
    fi
    diff -r "$out/$n.scan" "$out/$n.resume" >/dev/null || echo "$n: saved files differ"
    [ "$(wc -l < "$out/$n.scan.tsv")" -ge 2 ] || echo "$n: nothing found"
}
fail=0 decode=() names=()
# Four images at a time: the wait is for the slowest few, not for the sum.
for img in "$out"/fat/fat12.img "$out"/fat/fat16.img "$out"/fat/fat32.img "$out"/fat/onefat.img \
           "$out"/fat/noarchive.img "$out"/fat/deltree.img "$out"/fat/fragdel.img "$out/ntfscarve.img" "$out/fuse.img" \
           "$out/dcim.img" "$out/tree.img" "$out/hfs.img" "$out"/fat/noboot.img "$out/raw16.img" "${user[@]}" \
           "$out/hfsplus.img"; do
    n=$(basename "$img" .img)
    names+=("$n")
    [ "$n" != hfsplus ] || wait "$hfsplus"
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
    check "$img" > "$out/$n.check" 2>&1 &
    decode+=("$out/$n.kvs" +)
done
wait
for n in "${names[@]}"; do
    if [ -s "$out/$n.check" ]; then cat "$out/$n.check"; fail=1; fi
done
# The FAT types at the block's type byte.
for t in 12:0 16:1 32:2; do decode+=("$out/fat${t%%:*}.kvs" --fat-type "${t##*:}" +); done
decode+=("$out/fuse.kvs" --exfat +)
for n in hfs hfsplus; do decode+=("$out/$n.kvs" --count-at-2812 +); done
# A card whose boot sector is gone is read through its backup: a FAT32 block.
decode+=("$out/noboot.kvs" --fat-type 2)
# Every file in one run of the decoder; it names each it refuses.
python3 "$here/decode_scan_file.py" "${decode[@]}" || fail=1
grep -q 'Raw Files/JPEG/\|Photos/JPEG/' "$out/raw16.scan.tsv" || { echo "raw16: nothing carved"; fail=1; }
if [ -n "$headers" ]; then
    [ "$(grep -c $'\tRoot/Video/AUDIO/[^\t]*\t' "$out/user.resume.tsv")" = 2 ] ||
        { echo "user: the two AUDIO files are not under Video/AUDIO"; head -8 "$out/user.resume.tsv"; fail=1; }
    grep -q $'\tfolder\tVideo\t' "$out/user.resume.tsv" || { echo "user: no Video folder"; fail=1; }
fi
# The fragmented photos are among the files compared, and the carved ones.
grep -q 'Raw Files/JPEG/' "$out/ntfscarve.scan.tsv" || { echo "ntfscarve: nothing carved"; fail=1; }
cmp -s "$out/fragdel.scan/XUN.JPG" "$out/fat/src/run.jpg" || { echo "fragdel: the scan saved other bytes"; fail=1; }
[ -n "$(find "$out/dcim.resume" -name 'frag.jpg')" ] || { echo "dcim: frag.jpg not saved"; fail=1; }
exit $fail
