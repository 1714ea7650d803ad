#pragma once
// Helpers of the resume page's tests: the fixture images of
// tests/fixtures/setup/make_resume_images.sh, image files with a trailer of
// any kind, scan-information files written by the program's writer, the
// two rings of the info store, and an answerer for the page's boxes and for
// the results window's dialogs.

#include "tests/TestProcess.h"
#include "tests/devices/ImageVolumesTestSupport.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"
#include "devices/ImageVolumes.h"
#include "resume/SaveScan.h"
#include "resume/ScanInformationFile.h"
#include "store/FoundItemStore.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultsSaving.h"
#include "ui/results/ScanResults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

namespace resumetest {

// The fixture folder, made once per test binary.
inline QString FixtureDir()
{
    static const QString made = RunFixtureScript(QStringLiteral("setup/make_resume_images.sh"), 600000);
    return made;
}
inline QString Fixture(const char* name) { return FixtureDir() + QLatin1Char('/') + QLatin1String(name); }

struct ImageLayout {
    uint32_t Kind = kKindImageFixed;
    uint8_t FileSystem = kFsOther;
    uint32_t SectorSize = 512;
    uint8_t ByteOrderFlag = 1;
    uint64_t Count = 0;  // 0: the bare file's bytes in 512-byte units
};

// A sparse copy of bare with a trailer behind it, as the imaging run writes it.
inline QString MakeImage(const QString& bare, const QString& image, const ImageLayout& layout = {})
{
    QFile::remove(image);
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), bare, image}) != 0) return {};
    DiskImageTrailer t = devtest::Trailer(layout.Count ? layout.Count : uint64_t(QFileInfo(bare).size()) / 512,
                                          layout.Kind, layout.SectorSize);
    t.FileSystemType = layout.FileSystem;
    t.ByteOrderFlag = layout.ByteOrderFlag;
    auto bytes = SerializeDiskImageTrailer(t);
    // Another byte order: the count and the kind big-endian (the sector size stays little-endian).
    if (layout.ByteOrderFlag != 1) {
        for (int i = 0; i < 8; ++i) bytes[size_t(i)] = uint8_t(t.SectorCount >> (56 - 8 * i));
        for (int i = 0; i < 4; ++i) bytes[size_t(8 + i)] = uint8_t(t.MediaKind >> (24 - 8 * i));
    }
    return devtest::AppendBytes(image, bytes.data(), bytes.size()) ? image : QString();
}

// An image whose data region is bytes long, all zero (a sparse file).
inline QString MakeEmptyImage(const QString& image, uint64_t bytes, const ImageLayout& layout)
{
    const QString bare = image + QStringLiteral(".bare");
    QFile f(bare);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(bytes))) return {};
    f.close();
    const QString made = MakeImage(bare, image, layout);
    QFile::remove(bare);
    return made;
}

// A saved scan of the image at imagePath (raw mode, no items), written by
// the program's writer.
inline QString WriteScanOf(const QString& imagePath, const QString& scanPath)
{
    const ImageFileCheck check = CheckImageFile(imagePath);
    if (check.Status != ImageOpenStatus::Added) return {};
    DriveRecord r{};
    FillImageRecord(r, imagePath, check);
    scaninfo::SaveSource s;
    s.Drive = &r;
    return scaninfo::Write(s, scanPath) ? scanPath : QString();
}

inline void RememberImages(const QStringList& paths)
{
    std::unique_ptr<QSettings> s = OpenInfoStore();
    s->beginWriteArray(QStringLiteral("Imaging"));
    for (int i = 0; i < paths.size(); ++i) {
        s->setArrayIndex(i);
        s->setValue(QStringLiteral("Imaging"), paths[i]);
    }
    s->endArray();
}

inline void RememberScans(const QStringList& paths)
{
    std::unique_ptr<QSettings> s = OpenInfoStore();
    for (const QString& p : paths) savescan::RememberScanFile(*s, p);
}

// Answers every modal box in turn and remembers what each said: a message
// box gets Yes, else OK, else its first accepting button; a file dialog
// gets SaveAs; the saving progress is left to run; other dialogs are accepted.
class Answerer {
public:
    struct Seen {
        QString Title, Text, Informative;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
    };
    QList<Seen> Boxes;
    QString SaveAs;

    Answerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const Seen& s : Boxes) out << s.Text;
        return out;
    }

private:
    void Poll()
    {
        if (last_ && !last_->isVisible()) last_ = nullptr;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last_ || qobject_cast<QSavingProgress*>(w)) return;
        last_ = w;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            Boxes << Seen{box->windowTitle(), box->text(), box->informativeText(), box->icon()};
            QAbstractButton* b = box->button(QMessageBox::Yes);
            if (!b) b = box->button(QMessageBox::Ok);
            for (QAbstractButton* candidate : box->buttons())
                if (!b && box->buttonRole(candidate) == QMessageBox::AcceptRole) b = candidate;
            if (!b) b = box->escapeButton();
            if (b) QTimer::singleShot(0, b, &QAbstractButton::click);
        } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
            files->selectFile(SaveAs);
            QTimer::singleShot(0, files, &QDialog::accept);
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            QTimer::singleShot(0, dialog, &QDialog::accept);
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
};

// "name<TAB>size" of every file in the window's store, sorted.
inline QStringList StoreFiles(const FoundItemStore& store)
{
    QStringList out;
    for (int64_t id : store.ItemIds()) {
        const FoundFileInfo* f = store.Item(id);
        if (f && !f->IsFolder()) out << f->Name + QLatin1Char('\t') + QString::number(f->Size);
    }
    out.sort();
    return out;
}

// Marks every item and saves them into dest; the path of the first saved
// file named name, empty when none was saved.
inline QString SaveEverything(ScanResults& w, const QString& dest, const QString& name)
{
    w.Store()->ForEachChildEntry([](FoundFileInfo* f) {
        f->NormalListCheck = kChecked;
        f->MarkedInMode = 1;
    });
    QDir().mkpath(dest);
    ResultsSaving::ChooseFolder = [dest](QWidget*, const QString&, const QString&) { return dest; };
    w.Saving().OnRecover();
    (void)QTest::qWaitFor([&] { return !w.Saving().Thread().isRunning() && !w.Saving().ProgressDialog()->isVisible(); },
                          60000);
    QCoreApplication::processEvents();
    ResultsSaving::ChooseFolder = nullptr;
    QDirIterator it(dest, {name}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

inline bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    return fa.readAll() == fb.readAll();
}

}  // namespace resumetest
