// Takes the screenshot of the resume page: images made by the fixture
// script (a whole disk with its FAT32 volume and a volume image) and a scan
// saved of the disk, listed from the rings, the volume chosen. Run by hand
// under a virtual X server:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/setup/resume_shots docs
#include "ResumeTestSupport.h"

#include "carving/headers/HeaderFile.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/setup/MyCustomTreeWidget.h"
#include "ui/setup/ResumeRecoveryWindow.h"

#include <QApplication>
#include <QDir>
#include <QTreeWidgetItemIterator>
#include <cstdio>

using namespace resumetest;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || FixtureDir().isEmpty()) {
        std::fprintf(stderr, "usage: resume_shots OUTDIR (with KV_SOURCE_DIR set)\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE));
    QTemporaryDir work;
    const QString disk =
        MakeImage(Fixture("photos_disk.img"), work.filePath("Camera card, Mon Dec 14 2026 14-21-16.dmg"));
    const QString volume =
        MakeImage(Fixture("photos_volume.img"), work.filePath("PHOTOS volume.dmg"), {kKindImageVolume, kFsFat});
    const QString scan = WriteScanOf(disk, work.filePath("Camera card scan.kvs"));
    ImageCreatingWindow::RememberImageFile(disk);
    ImageCreatingWindow::RememberImageFile(volume);
    RememberScans({scan});

    ResumeRecoveryWindow page;
    page.InitPage();
    page.show();
    for (QTreeWidgetItemIterator it(page.ImageTree); *it; ++it)
        if ((*it)->text(3).toInt() == kResumeImageVolume) {
            page.ImageTree->setCurrentItem(*it);
            emit page.ImageTree->itemClicked(*it, 0);
            break;
        }
    QTest::qWait(1500);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("resume.png"));
    if (!page.grab().save(out)) return 1;
    std::printf("wrote %s\n", qPrintable(out));
    return 0;
}
