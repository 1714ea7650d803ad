// The recovery window's scan of a FAT32 card whose camera folder lost its
// first cluster (zeroed): the folder is shown under its name, with the
// photos whose entries remain, and the others come back carved.
#include "../setup/RecoveryTestSupport.h"

#include "app/MainWindow.h"
#include "app/shared/CustomButton.h"
#include "fs/common/StoreListing.h"
#include "platform/Source.h"
#include "store/ReservedIds.h"
#include "tests/HomeVolumeScan.h"
#include "tests/TestProcess.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui_MsgDlg.h"
#include "ui_PhotoRecoveryWindow.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

TEST(FatDamagedWindow, AZeroedFolderStartStillShowsTheFolderAndItsPhotos)
{
    static const QString fixtures = RunFixtureScript(QStringLiteral("fat/make_damaged_walks.sh"), 600000);
    ASSERT_FALSE(fixtures.isEmpty());
    const QString image = fixtures + QStringLiteral("/zfolder32.img");
    std::set<QString> named;
    int carved = 0;
    for (const QByteArray& line : ReadAll(fixtures + QStringLiteral("/zfolder32.expect")).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3) continue;
        if (f[2] == "named") named.insert(QString::fromUtf8(f[0]));
        else ++carved;
    }
    ASSERT_GT(carved, 0);

    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    FakeDrives drives;
    const uint64_t bytes = uint64_t(QFile(image).size());
    DriveRecord* card = drives.Disk("Card", image, bytes, 1);
    drives.Volume(card, "CARD", "FAT32", kFsFat, 0, bytes / 512);
    const QWidgetList before = QApplication::topLevelWidgets();
    struct Cleanup {
        QWidgetList Before;
        std::unique_ptr<MainWindow> Home;
        ~Cleanup()
        {
            delete ScanResults::Current();
            Home.reset();
            QList<QPointer<QWidget>> made;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!Before.contains(w)) made << w;
            for (const QPointer<QWidget>& w : made) delete w.data();
            FreeHeaderLists();
            SourceCache::Instance().Clear();
        }
    } cleanup{before, std::make_unique<MainWindow>()};
    MainWindow* home = cleanup.Home.get();
    home->show();
    // The scan ends with its note (something was found, not "No Data Found").
    ScanResults* results = nullptr;
    ASSERT_NO_FATAL_FAILURE(ScanFirstVolumeFromHome(home, &results));

    // The folder tree holds DCIM/100CANON under its own names.
    bool folderShown = false;
    for (QTreeWidgetItemIterator it(results->LeftTree()); *it; ++it)
        if ((*it)->text(0) == QStringLiteral("100CANON") && (*it)->parent() &&
            (*it)->parent()->text(0) == QStringLiteral("DCIM"))
            folderShown = true;
    EXPECT_TRUE(folderShown);
    // The window's store lists the photos whose entries remain, by path, and
    // as many carved files as entries were lost.
    std::set<QString> listed;
    int carvedListed = 0;
    for (const ListedItem& it :
         ListStoreItems(*results->Store(), kFatRootId, kFatRootParentId, GlobalApp::ActiveHeaderRecords)) {
        if (it.Folder) continue;
        if (it.Carved) ++carvedListed;
        else listed.insert(it.Path);
    }
    for (const QString& p : named) EXPECT_TRUE(listed.count(p)) << p.toStdString();
    EXPECT_GE(carvedListed, carved);
}
