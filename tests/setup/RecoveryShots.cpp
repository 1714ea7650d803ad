// Pictures of the recovery window for the README, from the drive list of
// this machine: docs/recovery-window.png, and docs/removable-media.png with
// the disk named on the command line offered as the one removable medium.
// Run under an X server (scripts/recovery-screenshots.sh does it).
// usage: recovery_shots OUTDIR [OFFERED_DEVICE]
#include "app/shared/GlobalApp.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui/setup/QRemovableRecovery.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <cstdio>

namespace {

bool Save(QWidget* w, const QString& path)
{
    QTest::qWait(800);
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: recovery_shots OUTDIR [OFFERED_DEVICE]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString offered = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE));
    g_driveLoadDelayMs = 0;
    LoadDriveList();

    bool ok = true;
    {
        PhotoRecoveryWindow window;
        window.show();
        window.InitPage();
        window.RemovableDialog()->hide();
        ok = Save(&window, QDir(out).filePath("recovery-window.png")) && ok;
    }
    if (!offered.isEmpty()) {
        // The disk is offered as a removable one would be.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) {
            if (r->IsVolume() || r->Kind != kKindDrive) continue;
            r->IsRemovable = r->GetDevicePath() == offered ? 1 : 0;
            r->IsIpod = 0;
        }
        PhotoRecoveryWindow window;
        window.show();
        window.InitPage();
        QRemovableRecovery* offer = window.RemovableDialog();
        ok = offer->isVisible() && Save(offer, QDir(out).filePath("removable-media.png")) && ok;
    }
    FreeDriveList();
    FreeHeaderLists();
    return ok ? 0 : 1;
}
