// The results window next to the home window it is reached from.
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "ui/results/ScanResults.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ResultsAndHome, HomeMakesTheReadersAndSharesItsPreferences)
{
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::ReleaseLongLived();
    ASSERT_EQ(GlobalApp::FatReader, nullptr);
    {
        MainWindow home;
        // Made at start-up and kept: preview and saving read through them after a scan.
        EXPECT_NE(GlobalApp::FatReader, nullptr);
        EXPECT_NE(GlobalApp::ExFatReader, nullptr);
        EXPECT_NE(GlobalApp::NtfsReader, nullptr);
        EXPECT_NE(GlobalApp::DeleteReaders, nullptr);
        CDosPartition* fat = GlobalApp::FatReader;
        ScanResults results;
        EXPECT_EQ(GlobalApp::FatReader, fat);  // the window made no second one
        GlobalApp::WorkerRunning = true;
        results.PreferencesButton()->click();
        GlobalApp::WorkerRunning = false;
        EXPECT_FALSE(home.PreferencesWin->isVisible());
        results.PreferencesButton()->click();
        EXPECT_TRUE(home.PreferencesWin->isVisible());
        home.PreferencesWin->hide();
    }
    EXPECT_FALSE(ScanResults::ShowPreferences);  // gone with the home window
    GlobalApp::ReleaseLongLived();
    EXPECT_EQ(GlobalApp::FatReader, nullptr);
}
