#pragma once
// A results window filled directly, for the saving tests: a FAT root with
// folders and files added to the store as a reader adds them.

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "store/FoundItemStore.h"
#include "ui/results/ResultsSaving.h"
#include "ui/results/ScanResults.h"

#include <QString>
#include <memory>

struct SavingWindow {
    SavingWindow()
    {
        record.Kind = kKindImageFixed;
        record.SetDevicePath(QStringLiteral("/nonexistent/scan.dmg"));
        record.SetName(QStringLiteral("scan.dmg"));
        record.FileSystemType = kFsFat;
        window = std::make_unique<ScanResults>();
        UseRecord();
        window->Store()->CreateRootItem(kReaderFat);
    }
    ~SavingWindow()
    {
        window.reset();
        ResultsSaving::ChooseFolder = nullptr;
    }
    // The window's source is its own copy: a test that changes the record
    // hands it in again.
    void UseRecord() { window->SetDriveRecord(&record); }
    FoundFileInfo* Add(int64_t id, int64_t parent, const QString& name, bool folder, uint64_t size = 0)
    {
        FoundFileInfo f;
        f.Id = id;
        f.ParentId = parent;
        f.Attributes = folder ? kAttrFolder : kAttrFile;
        f.Size = size;
        window->Store()->AddFoundItem(f, name, kReaderFat, 1);
        return window->Store()->Item(id);
    }
    // The left tree's items of the folders added so far.
    void ShowFolders() { window->ProcessFolderNotices(); }

    DriveRecord record{};
    std::unique_ptr<ScanResults> window;
};
