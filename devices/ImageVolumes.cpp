#include "devices/ImageVolumes.h"

#include "devices/DriveList.h"
#include "devices/MediaEnumeration.h"
#include "devices/PartitionRecord.h"
#include "platform/Source.h"

#include <QFile>
#include <algorithm>
#include <memory>

namespace {

// The path's units whole into a 128-unit field: a path of exactly 128 units
// keeps no terminator, which the readers of the field allow.
uint32_t PutPath(std::array<char16_t, 128>& field, const QString& path)
{
    field.fill(0);
    const size_t n = std::min<size_t>(size_t(path.size()), field.size());
    std::copy_n(reinterpret_cast<const char16_t*>(path.utf16()), n, field.data());
    return static_cast<uint32_t>(2 * n);
}

bool IsUsableSectorSize(uint32_t ss) { return ss >= 512 && ss <= 4096 && (ss & (ss - 1)) == 0; }

// The top-level record of an image file of that path, if listed.
DriveRecord* FindListedImage(const DriveList& list, const QString& path)
{
    for (DriveRecord* r : list)
        if (r->IsLogicalVolume == 0 && r->IsImage() && r->GetDevicePath() == path) return r;
    return nullptr;
}

bool HasVolumesListed(const DriveList& list, const DriveRecord& image)
{
    for (DriveRecord* r : list)
        if (r->IsLogicalVolume == image.Id) return true;
    return false;
}

void FreeChain(VolumeChain& chain)
{
    for (DriveRecord* r = chain.Head; r;) {
        DriveRecord* next = r->Next;
        delete r;
        r = next;
    }
    chain = VolumeChain();
}

// Links a chain walked apart from the list behind it, its volumes numbered
// from the list's ids and placed under image.
void AdoptChain(DriveList& list, const DriveRecord& image, VolumeChain& chain)
{
    for (DriveRecord* r = chain.Head; r; r = r->Next) {
        r->Id = list.NextId();
        list.SetNextId(r->Id + 1);
        r->IsLogicalVolume = image.Id;
    }
    list.Append(chain.Head);
    chain = VolumeChain();
}

// The image's own handle, in the unit its trailer records. A file made
// again under the same name must be read anew, not through a descriptor of
// the old one.
void OpenImageHandle(DriveRecord& image)
{
    SourceCache::Instance().Forget(image.GetDevicePath().toStdString());
    image.Handle = WithUnit(OpenSourceHandle(image.GetDevicePath().toStdString()), image.SectorSize);
}

// The walk of one image record into chain.
void WalkImage(const DriveRecord& image, VolumeChain& chain, const PartitionWalkOptions& options)
{
    // A data region under one sector holds no map. The walk must not run:
    // it takes a size of 0 as unknown and would read on past the region,
    // into the trailer and whatever follows, up to its caps.
    if (image.SizeBytes < (image.SectorSize ? image.SectorSize : 512)) return;
    DriveRecord walked = image;
    if (!walked.Handle) OpenImageHandle(walked);
    WalkPartitionMaps(walked, chain, options);
    // Image volumes come from an image file, not from a device.
    for (DriveRecord* r = chain.Head; r; r = r->Next) r->VolumeSource = 2;
}

// The image's volumes, walked outside any lock (the walk reads the image).
VolumeChain WalkImageVolumes(const DriveRecord& image)
{
    VolumeChain chain;
    if (IsWholeDiskImageKind(image.Kind)) WalkImage(image, chain, ScanSideImageWalk());
    return chain;
}

}  // namespace

ImageFileCheck CheckImageFile(const QString& path)
{
    ImageFileCheck c;
    if (path.isEmpty()) return c;
    if (path.size() > kMaxImagePathUnits) {
        c.Status = ImageOpenStatus::PathTooLong;
        return c;
    }
    c.Status = ImageOpenStatus::UndefinedFormat;
    std::unique_ptr<FileSource> src = FileSource::Open(QFile::encodeName(path).toStdString());
    if (!src || !path.endsWith(QLatin1String(".dmg"), Qt::CaseSensitive)) return c;
    c.Status = ImageOpenStatus::NotOurs;
    const uint64_t size = src->Size();
    if (size < DiskImageTrailer::kSize) return c;
    std::array<uint8_t, DiskImageTrailer::kSize> bytes{};
    if (src->ReadAt(size - DiskImageTrailer::kSize, bytes.data(), bytes.size()) != int64_t(bytes.size())) return c;
    std::optional<DiskImageTrailer> t = ParseDiskImageTrailer(ByteView(bytes.data(), bytes.size()));
    // A sector size of 0 would divide by zero in every reader; one no disk
    // has would walk the data at nonsense offsets.
    if (!t || !IsUsableSectorSize(t->SectorSize)) return c;
    c.Trailer = *t;
    // The trailer's count is in 512-byte units; a count larger than the file
    // holds is cut, so no volume reaches into the trailer or past the file.
    const uint64_t held = size - DiskImageTrailer::kSize;
    c.DataBytes = t->SectorCount > held / 512 ? held : t->SectorCount * 512;
    c.Status = ImageOpenStatus::Added;
    return c;
}

bool IsWholeDiskImageKind(uint32_t kind)
{
    return kind == kKindImageFixed || kind == kKindImageRemovable || kind == kKindImageIpod;
}

void FillImageRecord(DriveRecord& r, const QString& path, const ImageFileCheck& c)
{
    const DiskImageTrailer& t = c.Trailer;
    r.NameLength = PutPath(r.Name, path);
    r.DevicePathLength = PutPath(r.DevicePath, path);
    r.CreatedOn.fill(0);
    std::copy(t.CreatedOn.begin(), t.CreatedOn.end(), r.CreatedOn.begin());
    r.Kind = t.MediaKind;
    r.IsLogicalVolume = 0;
    r.FileSystemType = t.FileSystemType;
    r.SectorSize = t.SectorSize;
    // The data region for every kind: the count is in 512-byte units
    // whatever the source's sector size was.
    r.SizeBytes = c.DataBytes;
    FormatDriveSize(c.DataBytes / 512, r.SizeText.data(), 512);
    r.IsIpod = t.MediaKind == kKindImageIpod || t.MediaKind == kKindImageIpodVolume ? 1 : 0;
    r.StartSector = 0;
    r.VolumeBaseSector = t.MediaKind == kKindImageVolume ? 2 : 0;
}

PartitionWalkOptions ScanSideImageWalk()
{
    PartitionWalkOptions o;
    o.UnknownGptTypeIsHfsPlus = true;
    return o;
}

void ReadImagePartitions(DriveRecord* image)
{
    if (!image) return;
    VolumeChain chain = WalkImageVolumes(*image);
    EditDrives([&](DriveList& list) { AdoptChain(list, *image, chain); });
}

ImageOpenStatus OpenImageAsDrive(const QString& path, DriveRecord** record)
{
    if (record) *record = nullptr;
    ImageFileCheck c = CheckImageFile(path);
    if (c.Status != ImageOpenStatus::Added) return c.Status;

    // The file is opened and walked first; the list is touched only to link
    // what was found.
    DriveRecord image;
    FillImageRecord(image, path, c);
    OpenImageHandle(image);
    VolumeChain chain = WalkImageVolumes(image);
    ImageOpenStatus status = ImageOpenStatus::Added;
    EditDrives([&](DriveList& list) {
        // One record per image file: the imaging run may have listed it
        // already (without its volumes), or the user opens it again.
        DriveRecord* r = FindListedImage(list, path);
        if (r) {
            status = ImageOpenStatus::AlreadyListed;
            FillImageRecord(*r, path, c);
            r->Handle = image.Handle;
            if (HasVolumesListed(list, *r)) FreeChain(chain);
        } else {
            r = list.NewRecord();
            FillImageRecord(*r, path, c);
            r->Handle = image.Handle;
            list.Append(r);
        }
        AdoptChain(list, *r, chain);
        if (record) *record = r;
    });
    return status;
}

int OpenDiskImageAsDrive(const QString& path)
{
    ImageOpenStatus s = OpenImageAsDrive(path);
    return s == ImageOpenStatus::Added || s == ImageOpenStatus::AlreadyListed || s == ImageOpenStatus::Empty ? 1 : 0;
}

std::vector<DriveRecord> ListImageVolumes(const QString& path, const PartitionWalkOptions& options)
{
    std::vector<DriveRecord> out;
    ImageFileCheck c = CheckImageFile(path);
    if (c.Status != ImageOpenStatus::Added || !IsWholeDiskImageKind(c.Trailer.MediaKind)) return out;

    DriveRecord image;
    FillImageRecord(image, path, c);
    VolumeChain chain;
    chain.NextId = CurrentDrives()->NextId();
    WalkImage(image, chain, options);
    for (DriveRecord* r = chain.Head; r;) {
        DriveRecord* next = r->Next;
        out.push_back(*r);
        out.back().Next = nullptr;
        delete r;
        r = next;
    }
    return out;
}
