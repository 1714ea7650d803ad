// Takes the screenshots of the imaging pages from the real drive list of
// this machine: the set-up page with a disk and its volumes chosen, and the
// progress window half way through a real imaging run of a disk image.
// Run by hand, as root, under a virtual X server, with a disk image
// attached as a loop device (losetup -P) so that the tree shows volumes:
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/imaging/imaging_shots SOURCE.img docs
#include "app/shared/GlobalApp.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "ui/imaging/CreateImageWindow.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/imaging/QRoundProgressBar.h"
#include "ui_CreateImageWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>

namespace {

// Reads the file at a pace a screenshot can catch.
class PacedSource final : public Source {
public:
    explicit PacedSource(std::shared_ptr<Source> inner) : inner_(std::move(inner)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        QThread::msleep(25);
        return inner_->ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }

private:
    std::shared_ptr<Source> inner_;
};

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: imaging_shots SOURCE.img OUTDIR\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    LoadDriveList();

    CreateImageWindow page;
    page.show();
    page.InitPage();
    QTreeWidget* tree = page.Form()->DriveTreeWidget;
    // The disk with the most volumes, its first volume chosen.
    QTreeWidgetItem* best = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!best || tree->topLevelItem(i)->childCount() > best->childCount()) best = tree->topLevelItem(i);
    if (best && best->childCount()) {
        tree->setCurrentItem(best->child(0));
        page.GetDriveForRecovery(best->child(0), 0);
    }
    Settle(800);
    page.grab().save(out + QStringLiteral("/create-image.png"));
    page.hide();

    DriveRecord disk;
    disk.Kind = kKindDrive;
    disk.SetName(QStringLiteral("Photo Card"));
    disk.SetDevicePath(source);
    std::shared_ptr<Source> file = SourceCache::Instance().Get(source.toStdString());
    if (!file) return 1;
    disk.SizeBytes = file->Size();
    disk.SectorSize = 512;
    disk.IsRemovable = 1;
    QTemporaryDir dir;
    ImageCreatingWindow* w = page.ImagingWindow;
    w->ImagingThread.SetSourceOpener([file](const std::string&) { return std::make_shared<PacedSource>(file); });
    w->ImagingThread.SetMaxReadBytes(256 << 10);
    w->show();
    GlobalApp::ImagingRunning = true;
    const QString image = dir.path() + QStringLiteral("/Photo Card.dmg");
    w->StartImaging(&disk, image, QStringLiteral("0"), QString::number(disk.SizeBytes / 512));
    QElapsedTimer t;
    t.start();
    while (w->ProgressRing->GetValue() < 0.42 * w->ProgressRing->GetMaximum() && t.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle(300);
    w->grab().save(out + QStringLiteral("/imaging.png"));
    w->ShowRecoveryPage = [](const QString&) { QApplication::quit(); };
    w->ImagingThread.RequestStop();
    w->ImagingThread.wait();
    return 0;
}
