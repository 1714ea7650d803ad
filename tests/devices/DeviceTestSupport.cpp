/*
 * Makes the disk images once per process and turns a path into volume records by running the
 * partition-map reader over a disk record built for it. The reader adds its volumes to the shared
 * drive list, so VolumesOf empties that list before and after the walk and returns copies. Bytes
 * are looked up by path in the shared SourceCache, so a disk registered under a "mem:" path is
 * read the same way as an image file.
 */
#include "DeviceTestSupport.h"

#include "tests/TestProcess.h"

#include "devices/DriveList.h"
#include "devices/GetVolume.h"
#include "platform/Source.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace devtest {

QString FixtureDir()
{
    // The static runs the script on the first call only; a failed first run is remembered too.
    static const QString made = RunFixtureScript(QStringLiteral("devices/make_images.sh"), 600000);
    return made;
}

QString Fixture(const char* name) { return FixtureDir() + QLatin1Char('/') + QLatin1String(name); }

std::vector<DriveRecord> VolumesOf(const QString& path, uint32_t sectorSize, uint64_t diskBytes)
{
    std::vector<DriveRecord> out;
    FreeDriveList();
    std::shared_ptr<Source> src = SourceCache::Instance().Get(path.toStdString());
    DriveRecord* disk = NewDriveRecord();
    disk->Kind = kKindDrive;
    disk->SetDevicePath(path);
    disk->SectorSize = sectorSize;
    // A path without a source gives size 0 unless diskBytes is set.
    disk->SizeBytes = diskBytes ? diskBytes : (src ? src->Size() : 0);
    AppendDriveRecord(disk);
    GetVol vol;
    vol.ReadPartitionMaps(disk);
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) {
        if (!r->IsVolume()) continue;
        out.push_back(*r);
        // The copied link still points into the list that is freed below.
        out.back().Next = nullptr;
    }
    FreeDriveList();
    return out;
}

QString RegisterDisk(const QString& name, std::shared_ptr<Source> source)
{
    QString path = QStringLiteral("mem:") + name;
    SourceCache::Instance().Register(path.toStdString(), std::move(source));
    return path;
}

std::vector<uint8_t> ReadFileBytes(const QString& path, uint64_t offset, size_t max)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(static_cast<qint64>(offset))) return {};
    QByteArray b = f.read(static_cast<qint64>(max));
    return std::vector<uint8_t>(b.begin(), b.end());
}

bool CopyAndPatch(const QString& from, const QString& to, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    QFile::remove(to);
    // cp keeps the images sparse; QFile::copy would write every zero.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), from, to}) != 0) return false;
    QFile f(to);
    // ReadWrite keeps the copied bytes; WriteOnly alone would truncate the file.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(static_cast<qint64>(offset))) return false;
    return f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

}  // namespace devtest
