#pragma once
// A scan as the user starts it from the home window: Recover, the first
// volume of the only drive listed, Scan Now. Waits for the volume scan to end
// and closes its closing note as the user would.

#include "app/MainWindow.h"
#include "app/shared/CustomButton.h"
#include "app/shared/GlobalApp.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui_MsgDlg.h"
#include "ui_PhotoRecoveryWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

// *results: the results window of the scan; use under ASSERT_NO_FATAL_FAILURE.
inline void ScanFirstVolumeFromHome(MainWindow* home, ScanResults** results)
{
    PhotoRecoveryWindow* recovery = home->RecoveryWin;
    ASSERT_NE(recovery, nullptr);
    recovery->BeginScan = [](ScanResults* r, ScanRoute route, quint64 first, quint64 end) {
        if (route == ScanRoute::Volume) r->StartVolumeScan(first, end);
        else r->StartScan(first, end);
    };
    home->RecoverButton->click();
    QTreeWidget* drivesTree = recovery->Form()->DriveTreeWidget;
    ASSERT_EQ(drivesTree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = drivesTree->topLevelItem(0)->child(0);
    ASSERT_NE(row, nullptr);
    drivesTree->setCurrentItem(row);
    emit drivesTree->itemClicked(row, 0);
    recovery->Form()->ScanNowButton->click();

    ScanResults* scan = ScanResults::Current();
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->FatThread().isFinished() && !GlobalApp::WorkerRunning; }, 120000));
    MsgInfoDlg* done = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<MsgInfoDlg*>(w); d && d->isVisible()) done = d;
            return done != nullptr;
        },
        30000));
    done->Form()->OkButton->click();
    *results = scan;
}
