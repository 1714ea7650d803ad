// The details view as the program reaches it: a FAT volume on a loop device,
// chosen in the recovery window and scanned from it, opens on its root in the
// details view, and folder clicks browse it (as root, with loop devices).
#include "tests/setup/RecoveryTestSupport.h"
#include "devices/DriveList.h"

#include "platform/Source.h"
#include "platform/SystemRoot.h"
#include "store/FoundItemStore.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

namespace {

// Collects the top-level texts of column 0 into a set, so row order plays no part in a comparison
// and two rows with the same name count once.
std::set<QString> RowNames(QTreeWidget* view)
{
    std::set<QString> names;
    for (int i = 0; i < view->topLevelItemCount(); ++i) names.insert(view->topLevelItem(i)->text(0));
    return names;
}

// The store's side of the comparison with RowNames, again as a set. Null entries and a record
// whose Id and ParentId are both 0 are left out, since neither stands for a row.
std::set<QString> ChildNames(FoundItemStore& store, int64_t id)
{
    std::set<QString> names;
    for (const FoundFileInfo* f : store.Children(id))
        if (f && !(f->Id == 0 && f->ParentId == 0)) names.insert(f->Name);
    return names;
}

// Walks the tree depth first from the top and returns the first item with that name, at whatever
// depth, or nullptr when there is none.
QTreeWidgetItem* FolderNamed(QTreeWidget* tree, const QString& name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name) return *it;
    return nullptr;
}

}  // namespace

TEST(DetailsReached, AVolumeScannedFromTheRecoveryWindowOpensInTheDetailsView)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    QTemporaryDir dir;
    QProcess make;
    make.start(QStringLiteral(KV_DETAILS_FIXTURES), {dir.path()});
    ASSERT_TRUE(make.waitForFinished(600000));
    ASSERT_EQ(make.exitCode(), 0);
    QProcess attach;
    attach.start(QStringLiteral("losetup"), {"-f", "--show", dir.filePath("details.img")});
    attach.waitForFinished(600000);
    const QString device = QString::fromUtf8(attach.readAllStandardOutput()).trimmed();
    if (attach.exitCode() != 0 || device.isEmpty()) GTEST_SKIP() << "losetup could not attach the image";
    // Declared ahead of the fixture's block, so its destructor detaches the device after the
    // window using it is gone, and also when a failed ASSERT or a skip returns early.
    struct Detach {
        QString Device;
        ~Detach() { QProcess::execute(QStringLiteral("losetup"), {"-d", Device}); }
    } detach{device};

    SystemRoot::Set("/");
    g_driveLoadDelayMs = 0;
    {
        RecoveryFixture fx;
        fx.ScanVolumeOfDevice(device);
        // A fatal assertion inside ScanVolumeOfDevice returns from that helper alone, so the test
        // has to ask for the failure and stop here itself.
        if (::testing::Test::HasFatalFailure()) return;

        ScanResults* results = ScanResults::Current();
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return results->FatThread().isFinished(); }, 120000));
        // The end of the scan shows the first folder.
        ASSERT_TRUE(QTest::qWaitFor([&] { return results->DetailsView()->topLevelItemCount() > 0; }, 10000));
        // Rows can appear before the rest of the queued work at the end of the scan has run; this
        // pause lets the selection and button states settle before they are read.
        QTest::qWait(200);

        FoundItemStore& store = *results->Store();
        EXPECT_TRUE(results->Views().DetailsActive());
        EXPECT_TRUE(results->ToolBar().DetailsViewButton()->isChecked());
        EXPECT_FALSE(results->DetailsView()->isHidden());
        // The root's id is taken from the view instead of being written down, so the row check
        // compares what is listed with the folder the view says it lists.
        const int64_t root = int64_t(results->Views().ShownFolderId);
        EXPECT_EQ(RowNames(results->DetailsView()), ChildNames(store, root));
        EXPECT_TRUE(RowNames(results->DetailsView()).count(QStringLiteral("ROOT.JPG")));
        EXPECT_EQ(results->DetailsView()->selectedItems().size(), 1);

        // Clicks on folders browse the volume.
        for (const QString& name : {QStringLiteral("DCIM"), QStringLiteral("100CANON")}) {
            QTreeWidgetItem* folder = FolderNamed(results->LeftTree(), name);
            ASSERT_NE(folder, nullptr) << name.toStdString();
            results->LeftTree()->scrollToItem(folder);
            // Emits the tree's own signal with column 0, so the connected handler runs as for a
            // click, without needing the item's place on the screen. The signal by itself does not
            // move the selection.
            emit results->LeftTree()->itemClicked(folder, 0);
            const int64_t id = folder->text(1).toLongLong();
            EXPECT_EQ(int64_t(results->Views().ShownFolderId), id) << name.toStdString();
            EXPECT_EQ(RowNames(results->DetailsView()), ChildNames(store, id)) << name.toStdString();
        }
        EXPECT_TRUE(RowNames(results->DetailsView()).count(QStringLiteral("IMG_0002.JPG")));
    }
    FreeDriveList();
    SourceCache::Instance().Clear();
    g_driveLoadDelayMs = 2000;
}
