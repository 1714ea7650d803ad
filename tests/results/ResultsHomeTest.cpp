// The results window next to the home window it is reached from.
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "ui/results/ScanResults.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ResultsAndHome, EachWindowHasItsReadersAndSharesTheHomesPreferences)
{
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    {
        MainWindow home;
        ScanResults results;
        // The window's session holds them, filing into its store: preview and
        // saving read through them after the scan.
        const ScanReaders& readers = results.Session().Readers();
        ASSERT_NE(readers.Fat, nullptr);
        ASSERT_NE(readers.ExFat, nullptr);
        ASSERT_NE(readers.Ntfs, nullptr);
        EXPECT_EQ(readers.Fat->Store, results.Store());
        EXPECT_EQ(readers.ExFat->Store, results.Store());
        EXPECT_EQ(readers.Ntfs->Store, results.Store());
        GlobalApp::WorkerRunning = true;
        results.ToolBar().PreferencesButton()->click();
        GlobalApp::WorkerRunning = false;
        EXPECT_FALSE(home.PreferencesWin->isVisible());
        results.ToolBar().PreferencesButton()->click();
        EXPECT_TRUE(home.PreferencesWin->isVisible());
        home.PreferencesWin->hide();
    }
    EXPECT_FALSE(ScanResults::ShowPreferences);  // gone with the home window
}
