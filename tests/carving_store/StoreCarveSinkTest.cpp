// A raw scan filing into the found-item store the results window owns: the
// carving root, Photos, one folder per type, the files under them, with ids
// from the reserved ranges.
#include "app/shared/GlobalApp.h"
#include "carving/QRawRecoveryThread.h"
#include "carving/StoreCarveSink.h"
#include "carving/headers/HeaderFile.h"
#include "platform/Source.h"
#include "store/FoundItemStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// A picture made by ImageMagick; empty when the tool is missing.
QByteArray MakePicture(const QTemporaryDir& dir, const QString& name, const QString& colour)
{
    const QString path = dir.filePath(name);
    QProcess p;
    p.start(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("48x32"),
                                        QStringLiteral("gradient:") + colour + QStringLiteral("-white"), path});
    // A tool that did not start, a crash, a nonzero exit code and a run of over ten minutes all
    // end in an empty array, on which the test asserts.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The header lists are loaded and freed by functions that take no object, so each test loads its
// own in SetUp and leaves none to the next.
class StoreCarveSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_GT(LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE)).Loaded, 0);
    }
    void TearDown() override
    {
        FreeHeaderLists();
        // TearDown runs before the fixture's members are destroyed, so the cache is emptied while
        // the image in dir_ still exists.
        SourceCache::Instance().Clear();
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(StoreCarveSinkTest, ARawScanFilesRootPhotosTypeFoldersAndFiles)
{
    const QByteArray jpeg = MakePicture(dir_, QStringLiteral("a.jpg"), QStringLiteral("red"));
    const QByteArray png = MakePicture(dir_, QStringLiteral("b.png"), QStringLiteral("blue"));
    ASSERT_FALSE(jpeg.isEmpty()) << "ImageMagick convert is needed";
    ASSERT_FALSE(png.isEmpty());

    // Three JPEGs and two PNGs, each at the start of a sector, among zeros.
    QByteArray image(2048 * 512, '\0');
    // The values point at jpeg and png, so the same bytes sit at several sectors; equal content
    // must still give one file per place.
    const std::map<uint64_t, const QByteArray*> planted = {
        {100, &jpeg}, {300, &png}, {500, &jpeg}, {900, &png}, {1500, &jpeg}};
    // Replacing exactly as many bytes as are written keeps the image's length and leaves later
    // sectors in place; sector 300 starts at byte 153600.
    for (const auto& [sector, bytes] : planted) image.replace(qsizetype(sector * 512), bytes->size(), *bytes);
    const QString path = dir_.filePath(QStringLiteral("planted.img"));
    {
        // The inner block closes the file, and so flushes it, before the scan opens it by path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(image), image.size());
    }

    FoundItemStore store;
    store.ResetForNewScan();
    StoreCarveSink sink(store);
    QRawRecoveryThread t;
    t.SetSink(&sink);
    t.SetRange(0, 2048);
    t.Start(nullptr, path);
    // The store is read here only after the scan's thread has ended.
    ASSERT_TRUE(t.wait(60000));

    ASSERT_TRUE(store.HasRoot());
    EXPECT_EQ(store.RootItem()->Id, kCarvingRootId);
    const QList<FoundFileInfo*> categories = store.Children(kCarvingRootId);
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories[0]->Id, PhotosFolderId);
    EXPECT_EQ(categories[0]->Name, QStringLiteral("Photos"));

    std::map<QString, std::set<uint64_t>> byFolder;
    std::set<int64_t> folderIds, fileIds;
    for (FoundFileInfo* folder : store.Children(PhotosFolderId)) {
        ASSERT_TRUE(folder->IsFolder());
        EXPECT_TRUE(IsCarvedId(folder->Id) && folder->Id < kCarvedFileIdBase) << folder->Id;
        folderIds.insert(folder->Id);
        for (FoundFileInfo* file : store.Children(folder->Id)) {
            EXPECT_FALSE(file->IsFolder());
            // The id is the base plus the start sector, so the picture at sector 300 gets base +
            // 300; folder ids stay below the base.
            EXPECT_EQ(file->Id, kCarvedFileIdBase + int64_t(file->Start));
            fileIds.insert(file->Id);
            byFolder[folder->Name].insert(file->Start);
        }
    }
    EXPECT_EQ(byFolder[QStringLiteral("JPEG")], (std::set<uint64_t>{100, 500, 1500}));
    EXPECT_EQ(byFolder[QStringLiteral("PNG")], (std::set<uint64_t>{300, 900}));
    // The two lookups above add a missing name to the map, so this only rules out a third folder
    // with files.
    EXPECT_EQ(byFolder.size(), 2u);
    for (int64_t id : fileIds) EXPECT_FALSE(folderIds.count(id));

    // The per-folder counts follow the files.
    uint32_t counted = 0;
    // Counts of folders other than the type folders are left out, so 3 JPEGs and 2 PNGs must make
    // 5.
    for (const FolderCount& c : store.FolderCounts())
        if (folderIds.count(c.FolderId)) counted += c.Count;
    EXPECT_EQ(counted, 5u);
}
