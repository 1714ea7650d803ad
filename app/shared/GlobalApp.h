#pragma once
// The windows' state: well-known paths, run flags, the selected ranges and
// the long-lived windows. Nothing below the windows reads it: a scan gets
// what it uses passed in (core/ScanContext.h) and counts what it finds in
// its session's totals; the header lists named here are references into
// core/.
//
// Members are static so that they exist before main and after it. Each
// results window's scan session owns its store and readers, so nothing here
// is freed at exit.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include "core/HeaderLists.h"
#include <atomic>
#include <cstdint>

class QTreeWidgetItem;
class PhotoRecoveryWindow;
class QPreferencesMainWindow;
class AdvanceSettingsDlg;
struct HeaderRecord;
struct FoundFileInfo;

class GlobalApp : public QObject {
public:
    GlobalApp();
    ~GlobalApp() override;

    // Size with 1,024-based steps as " KB", " MB" or " GB", four significant
    // digits and at most two after the point.
    static QString FormatSize(int64_t bytes);

    // Disk notices wait while a results window is active or an image is
    // being made; the drive loading asks through this.
    static bool DriveNoticesHeld();
    // A page that lists drives calls this when it opens: a notice held back
    // meanwhile reloads the list now.
    static void CatchUpDriveNotices();
    static inline std::atomic<bool> DriveNoticeMissed{false};

    // Paths and texts.
    static inline QString ProductPlistPath;
    static inline QString ResourcesPath;
    static inline QString TempPath;
    static inline QString CreatedImagePath;
    static inline QString& HeaderFilePath = LoadedHeaderLists().FilePath;

    // Run flags. The ones that cross threads are atomic; stop is set before
    // any lock is taken.
    static inline std::atomic<bool> DrivesRefreshing{false};
    static inline std::atomic<bool> WholeRangeSelected{true};
    static inline std::atomic<bool> SavingRunning{false};
    static inline std::atomic<bool> ImagingRunning{false};
    static inline std::atomic<bool> UpdateCheckByUser{false};
    static inline std::atomic<bool> WorkerRunning{false};
    static inline std::atomic<bool> CdRawMode{false};
    static inline std::atomic<bool> ImageFileSource{false};
    static inline std::atomic<bool> ResultsWindowActive{false};
    static inline std::atomic<bool> ScanFromImagingPage{false};
    static inline std::atomic<bool> ViewFilling{false};
    static inline std::atomic<bool> MediaPreviewRunning{false};
    static inline std::atomic<uint8_t> HeaderDialogError{0};
    // Settings and the header lists must not change under a running worker,
    // preview or view fill: the preferences do not open meanwhile.
    static bool SettingsLocked() { return WorkerRunning || MediaPreviewRunning || ViewFilling; }

    // Sector ranges, counters and sizes.
    static inline std::atomic<uint64_t> DriveRangeStart{0};
    static inline std::atomic<uint64_t> DriveRangeEnd{0};
    static inline std::atomic<uint64_t> ScanRangeStart{0};
    static inline std::atomic<uint64_t> ScanRangeEnd{0};

    // Header records (carving owns and frees them).
    static inline HeaderRecord*& HeaderRecords = LoadedHeaderLists().Records;
    static inline HeaderRecord*& ActiveHeaderRecords = LoadedHeaderLists().Active;

    // Long-lived objects, set while the home window is built.
    static inline PhotoRecoveryWindow* PhotoRecoveryWindowPtr = nullptr;
    static inline QPreferencesMainWindow* PreferencesWindow = nullptr;
    static inline AdvanceSettingsDlg* AdvanceSettings = nullptr;

    // Opens the one preferences window on its General page unless a worker
    // runs; set by the home window, so the task windows need no header of it.
    static inline void (*ShowPreferencesWindow)() = nullptr;
};

extern GlobalApp g_globalApp;
