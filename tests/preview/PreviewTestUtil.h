#pragma once
// Images for the preview tests: the savers' fixtures unpacked or made by
// their scripts, scanned by the program's readers into a store.

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "fs/common/StoreListing.h"
#include "preview/PreviewExtract.h"
#include "store/FoundItemStore.h"
#include "tests/TestProcess.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace previewtest {

// A JPEG of one colour by Qt's writer (quality -1: the writer's default).
inline QByteArray SolidJpeg(int w, int h, QColor colour, int quality = -1)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

inline QString Fixtures() { return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures"); }

inline bool WriteAllTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline bool Have(const char* tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
                .isEmpty();
}

// Unpacks fixture (relative to tests/fixtures) into dir; empty on failure.
inline QString Unpack(const QTemporaryDir& dir, const QString& fixture, const QString& as)
{
    const ProcessResult unz = Exec(QStringLiteral("gzip"), {"-dc", Fixtures() + u'/' + fixture});
    const QString out = dir.filePath(as);
    return unz.Status == 0 && WriteAllTo(out, unz.Out) ? out : QString();
}

// Scans img with reader into store and lists what it found.
template <class Reader>
std::vector<ListedItem> ScanImage(Reader& reader, FoundItemStore& store, const QString& img, int64_t rootId,
                                  int64_t rootParentId)
{
    reader.Store = &store;
    reader.Scan.Headers = GlobalApp::ActiveHeaderRecords;
    reader.Scan.SectorSize = 512;
    reader.Initialize(0, uint64_t(QFileInfo(img).size()) / 512, nullptr, img);
    reader.ScanVolume();
    return ListStoreItems(store, rootId, rootParentId, GlobalApp::ActiveHeaderRecords);
}

// The preview folder of a test, with the run's counter and a stop token of its own.
class PreviewFolder {
public:
    PreviewFolder()
    {
        place_.Folder = dir_.filePath(QString::fromLatin1(kPreviewTempFolderName));
        place_.Counter = &counter_;
        place_.Stop = &stop_;
    }
    const PreviewPlace& Place() const { return place_; }
    void SetStop(bool on) { on ? stop_.Request() : stop_.Reset(); }
    QStringList Files() const { return QDir(place_.Folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private:
    QTemporaryDir dir_;
    std::atomic<uint32_t> counter_{0};
    StopToken stop_;
    PreviewPlace place_;
};

// The built-in header records for the length of a test.
class HeaderRecordsFixture : public ::testing::Test {
protected:
    void SetUp() override { LoadHeaderRecords(DefaultHeaderRecords()); }
    void TearDown() override { FreeHeaderLists(); }
};

}  // namespace previewtest
