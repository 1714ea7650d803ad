// The home window makes the one advanced-settings dialog and the way from
// its Add File Type to the add-header page.
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui/setup/headers/AddHeaderHostWdgt.h"
#include "ui_AdvanceSettingsDialog.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AdvanceHome, HomeWindowMakesTheOneDialog)
{
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const QString saved = GlobalApp::HeaderFilePath;
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    {
        MainWindow home;
        AdvanceSettingsDlg* dialog = GlobalApp::AdvanceSettings;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parent(), &home);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_NE(dialog->RegionWidget->SpanSlider, nullptr);
        EXPECT_NE(GlobalApp::HeaderRecords, nullptr) << "the format list is loaded with the dialog";

        GlobalApp::DriveRangeEnd = 8000;
        dialog->OpenWithBothPages(0);
        dialog->Form()->AddFileTypeButton->click();
        EXPECT_FALSE(dialog->isVisible());
        auto* host = home.findChild<AddHeaderHostWdgt*>();
        if (!host) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((host = w->findChild<AddHeaderHostWdgt*>())) break;
        }
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->isVisible());
    }
    EXPECT_EQ(GlobalApp::AdvanceSettings, nullptr);
    EXPECT_FALSE(AdvanceSettingsDlg::ShowAddHeaderPage);
    GlobalApp::HeaderFilePath = saved;
    FreeHeaderLists();
}
