#pragma once
// Helpers of the recovery window's tests: a drive list built by hand, a
// driver that answers the modal dialogs the window runs, and a window whose
// scans are recorded instead of started.

#include "app/shared/EFSPasswordDlg.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "platform/SourceHandle.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui_PhotoRecoveryWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The drive list of a test: records appended in order, the tail kept, all
// freed at the end.
class FakeDrives {
public:
    FakeDrives() { FreeDriveList(); }
    ~FakeDrives() { FreeDriveList(); }

    DriveRecord* Disk(const QString& name, const QString& path, uint64_t bytes, uint8_t removable = 0, uint8_t ipod = 0,
                      uint32_t sectorSize = 512)
    {
        DriveRecord* r = NewDriveRecord();
        r->Kind = kKindDrive;
        r->SetName(name);
        r->SetDevicePath(path);
        // Opened as the drive list's load opens each disk; null when there is none.
        r->Handle = OpenSourceHandle(path.toStdString());
        r->SizeBytes = bytes;
        r->SectorSize = sectorSize;
        r->SectorCount = bytes / sectorSize;
        r->IsRemovable = removable;
        r->IsIpod = ipod;
        r->SetSizeText(GlobalApp::FormatSize(int64_t(bytes)).toLatin1().constData());
        return Add(r);
    }
    // A volume of a disk (same device path) or of an image's map (origin 2).
    DriveRecord* Volume(const DriveRecord* on, const QString& name, const char* tag, uint8_t fs, uint64_t start,
                        uint64_t count, uint32_t origin = 0)
    {
        DriveRecord* r = NewDriveRecord();
        r->Kind = kKindVolume;
        r->IsLogicalVolume = on->Id;
        r->VolumeSource = origin;
        r->SetName(name);
        r->SetDevicePath(on->GetDevicePath());
        r->Handle = on->Handle;
        r->SectorSize = on->SectorSize ? on->SectorSize : 512;
        r->StartSector = start;
        r->SectorCount = count;
        r->FileSystemType = fs;
        r->SetFsTag(tag);
        r->SetSizeText(GlobalApp::FormatSize(int64_t(count * r->SectorSize)).toLatin1().constData());
        return Add(r);
    }
    DriveRecord* Image(uint32_t kind, const QString& path, uint64_t bytes, uint8_t fs = kFsOther, const char* tag = "")
    {
        DriveRecord* r = NewDriveRecord();
        r->Kind = kind;
        r->SetName(path);
        r->SetDevicePath(path);
        r->SizeBytes = bytes;
        r->SectorSize = 512;
        r->SectorCount = bytes / 512;
        r->FileSystemType = fs;
        r->SetFsTag(tag);
        return Add(r);
    }
    DriveRecord* Add(DriveRecord* r)
    {
        CurrentDrives()->AppendDrive(r);
        return r;
    }
};

// Answers the modal dialogs of the code under test: the pass-phrase dialog
// gets Answer applied, every message box is recorded and closed with OK.
class ModalDriver {
public:
    struct Box {
        QString Title, Text, Informative;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
    };
    std::function<void(EFSPasswordDlg*)> Answer;
    std::vector<Box> Boxes;
    int PassPhraseDialogs = 0;

    ModalDriver()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const Box& b : Boxes) out << b.Text;
        return out;
    }

private:
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            Boxes.push_back({box->windowTitle(), box->text(), box->informativeText(), box->icon()});
            box->accept();
        } else if (auto* dialog = qobject_cast<EFSPasswordDlg*>(w); dialog && dialog != answered_) {
            answered_ = dialog;
            ++PassPhraseDialogs;
            if (Answer) Answer(dialog);
            else dialog->reject();
        }
    }
    QTimer timer_;
    EFSPasswordDlg* answered_ = nullptr;
};

// What the window asked the results window to scan.
struct ScanCall {
    ScanResults* Results = nullptr;
    ScanRoute Route = ScanRoute::ByFileSystem;
    quint64 First = 0, End = 0;
    uint32_t DriveId = 0;
};

class RecoveryFixture {
public:
    RecoveryFixture()
    {
        GlobalApp::DrivesRefreshing = false;
        GlobalApp::ScanFromImagingPage = false;
        GlobalApp::CreatedImagePath.clear();
        LoadHeaderFile(QStringLiteral(KV_DEFAULT_HEADER_FILE));
        // Each test opens the window at its first size.
        OpenGeometryStore()->remove("RecoveryWindow");
        Window = std::make_unique<PhotoRecoveryWindow>();
        Window->BeginScan = [this](ScanResults* results, ScanRoute route, quint64 first, quint64 end) {
            Scans.push_back({results, route, first, end,
                             results && results->Session().HasSource() ? results->Session().Drive().Id : 0});
        };
    }
    ~RecoveryFixture()
    {
        delete ScanResults::Current();
        Window.reset();
        FreeHeaderLists();
        GlobalApp::DrivesRefreshing = false;
    }

    QTreeWidget* Tree() const { return Window->Form()->DriveTreeWidget; }
    // The row whose column 0 reads text (trimmed), searched in pre-order.
    QTreeWidgetItem* Row(const QString& text) const
    {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if ((*it)->text(0).trimmed() == text) return *it;
        return nullptr;
    }
    // Selects the row as a click does and hands it to the window.
    void Click(QTreeWidgetItem* row)
    {
        Tree()->setCurrentItem(row);
        emit Tree()->itemClicked(row, 0);
    }
    // As the user does: the listed volume of a block device chosen in the
    // drive tree, then Scan Now, which really starts the scan. Asserts; the
    // caller checks HasFatalFailure().
    void ScanVolumeOfDevice(const QString& device)
    {
        Window->BeginScan = [](ScanResults* results, ScanRoute route, quint64 first, quint64 end) {
            if (route == ScanRoute::Volume) results->StartVolumeScan(first, end);
            else results->StartScan(first, end);
        };
        LoadDriveList();
        uint32_t volumeId = 0;
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->IsVolume() && r->GetDevicePath() == device) volumeId = r->Id;
        ASSERT_NE(volumeId, 0u) << "no volume listed for " << device.toStdString();
        Window->show();
        Window->FillDriveTree();
        QTreeWidgetItem* row = nullptr;
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if ((*it)->text(1) == QString::number(volumeId)) row = *it;
        ASSERT_NE(row, nullptr);
        Click(row);
        Window->Form()->ScanNowButton->click();
    }

    std::unique_ptr<PhotoRecoveryWindow> Window;
    std::vector<ScanCall> Scans;
};
