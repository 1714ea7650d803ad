// A scan's life in the results window: the wiring of the worker threads, the
// three starts, the progress and status lines, stop and end, Back and close,
// the totals text and the help page.
#include "ScanLifeCycleUtil.h"
#include "../app/FakeTools.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "carving/RawFileSys.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "devices/SizeText.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanProgressLines.h"
#include "ui/results/ScanResults.h"
#include "ui_ScanResultWin.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "ui/results/ResultWidgets.h"
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// The padding is part of the expected text, and its width belongs to the label: 33 blanks after
// "Progress:", 21 after "Scanning Status:", 2 after "Estimated Time Remaining:". The totals are
// not one fixed character column, so no single width can be worked out for a new label.
QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

// Gives each test a fresh results window and a spy on its way back, with the process-wide flags
// reset before and after. The two members are public because the table checks reach them through a
// LifeCycle reference, which protected access from a test's derived class would not allow.
class LifeCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flags are process-wide, so they are put right before the window is built as well as
        // in TearDown. A test that failed halfway cannot then leave a busy flag for this one.
        Clear();
        LoadHeaderRecords(DefaultHeaderRecords());
        // Each test opens the window at its first size, not the one a test before left.
        OpenGeometryStore()->remove("geometry");
        w_ = std::make_unique<ScanResults>();
        w_->ResetForNewScan();
        // Attached after ResetForNewScan, so the count starts at zero for what the test itself
        // does.
        back_ = std::make_unique<QSignalSpy>(w_.get(), &ScanResults::OnGoBack);
    }
    // Several tests call TearDown and SetUp themselves to get a new window for each table row, so
    // the pair must work any number of times within one test.
    void TearDown() override
    {
        // The spy goes before the window it listens to, so it never outlives its sender.
        back_.reset();
        w_.reset();
        // The save hook is static and outlives the window. Tests put lambdas in it that hold
        // references to their local variables, so one left here would be called with dead
        // references by a later test.
        ScanLifeCycle::WriteScanInformationAnswer = nullptr;
        Clear();
    }
    // A WorkerRunning flag left set would make Back do nothing and close refuse, and ViewFilling
    // refuses a close too. WholeRangeSelected true is the state in which the panel says "Full
    // Disk".
    static void Clear()
    {
        GlobalApp::WorkerRunning = false;
        GlobalApp::ViewFilling = false;
        GlobalApp::WholeRangeSelected = true;
    }
    // Something in the left tree: a file-system root.
    void FindSomething()
    {
        // The root is made in the store, and handling the folder notices brings it to the left
        // tree. Tests use this to get the "items were found" side of the end-of-scan rules, where
        // an abort keeps the window instead of going back.
        w_->Store()->CreateRootItem(kReaderFat);
        w_->ProcessFolderNotices();
        ASSERT_GT(w_->LeftTree()->topLevelItemCount(), 0);
    }
    // Emits from a thread of its own, as a worker does, then lets the GUI
    // thread take the queued calls.
    static void EmitFromWorker(const std::function<void()>& emitter)
    {
        // The window lives in the test's thread, so an emit from another thread is queued rather
        // than run on the spot. The join makes sure everything is posted before the wait runs the
        // event loop, and it also lets callers capture locals by reference.
        std::thread t(emitter);
        t.join();
        QTest::qWait(30);
    }

public:
    std::unique_ptr<ScanResults> w_;
    std::unique_ptr<QSignalSpy> back_;
};

// A volume record with the fields the scan starts and the drive line need. The byte picks the
// reader, while the tag stays "FAT32" for every byte, so a test that cares about the tag sets its
// own.
DriveRecord VolumeRecord(uint8_t fs, const QString& path)
{
    DriveRecord d;
    d.IsLogicalVolume = 1;
    d.Kind = kKindVolume;
    d.FileSystemType = fs;
    d.SectorSize = 512;
    d.SetName(QStringLiteral("CARD"));
    d.SetDevicePath(path);
    d.SetSizeText("1.9 GB");
    d.SetFsTag("FAT32");
    return d;
}

}  // namespace

// ---- Wiring ----

TEST_F(LifeCycle, EveryThreadSignalReachesItsSlotOnce)
{
    // One signal and its visible effect. Sender finds the thread in the window of the moment,
    // since the window is rebuilt for each row. Signal is the SIGNAL() text used to count
    // receivers, Emit runs on a worker thread, and Check runs on the GUI thread after the queued
    // calls were taken.
    struct Row {
        const char* Name;
        std::function<QObject*(ScanResults&)> Sender;
        const char* Signal;
        std::function<void(QObject*)> Emit;
        std::function<void(LifeCycle&, ScanResults&, const BoxAnswerer&)> Check;
        bool Found = false;  // the left tree holds an item first
    };
    // The FAT, exFAT and NTFS threads share the signals of FsScanThread, so one set of rows serves
    // them all and only the name and the sender differ.
    auto fs = [](const char* name, std::function<QObject*(ScanResults&)> sender) {
        auto as = [](QObject* o) { return static_cast<FsScanThread*>(o); };
        return std::vector<Row>{
            {name, sender, SIGNAL(initialToolBarSettings()), [as](QObject* o) { emit as(o)->initialToolBarSettings(); },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_TRUE(w.ScanHeadingLabel()->text().contains("is looking for your multimedia files."));
                 EXPECT_FALSE(w.ToolBar().BackButton()->isEnabled());
             }},
            {name, sender, SIGNAL(SetProgressMaxValueForFile(ulong)),
             [as](QObject* o) {
                 // The maximum has to arrive first, as the percentage is taken against it: 74 of
                 // 200 is 37%. This also shows that queued calls from one thread keep their order.
                 emit as(o)->SetProgressMaxValueForFile(200);
                 emit as(o)->SetProgressValueForSearching(74);
             },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_EQ(w.Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "37%");
             }},
            {name, sender, SIGNAL(OnStepProgressBar()),
             [as](QObject* o) {
                 // The maximum resets the bar, the first step gives 0 and the second gives 1. With
                 // a doubled step connection the two emits would count as four steps and leave 3.
                 emit as(o)->SetProgressMaxValueForFile(10);
                 emit as(o)->OnStepProgressBar();
                 emit as(o)->OnStepProgressBar();
             },
             // Two steps from the reset: one connection each, or the bar would be further on.
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) { EXPECT_EQ(w.Progress().Bar()->value(), 1); }},
            {name, sender, SIGNAL(ShowProcessInfo(QString)),
             [as](QObject* o) { emit as(o)->ShowProcessInfo("Walking"); },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_EQ(w.Progress().StatusLine()->text(), "Scanning Status:" + Blanks(21) + "Walking");
             }},
            {name, sender, SIGNAL(ShowProcessInfo(QString, QString, QString)),
             [as](QObject* o) { emit as(o)->ShowProcessInfo("Carving", "2 seconds elapsed", "5 seconds left"); },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_EQ(w.Progress().ElapsedLine()->text(), "Time Elapsed:" + Blanks(26) + "2 seconds elapsed");
                 EXPECT_EQ(w.Progress().RemainingLine()->text(),
                           "Estimated Time Remaining:" + Blanks(2) + "5 seconds left");
                 EXPECT_FALSE(w.Progress().RemainingLine()->isHidden());
             }},
            {name, sender, SIGNAL(OnSetStatusMsg()),
             [as](QObject* o) {
                 // This signal carries no text, so the slot has to read the session's totals,
                 // which are filled in before the emit. 1572864 bytes are 1.5 times 1048576, hence
                 // "1.5 MB".
                 ScanTotals& found = ScanResults::Current()->Session().Totals();
                 found.FoundBytes = 1572864;
                 found.FoundFiles = 3;
                 found.FoundFolders = 2;
                 emit as(o)->OnSetStatusMsg();
             },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_EQ(w.Progress().ItemsFoundLine()->text(),
                           "Items Found:" + Blanks(27) + "Total 1.5 MB in 3 File(s) in 2 Folder(s)");
             }},
            {name, sender, SIGNAL(HideMacFileSysWidget(QString)),
             [as](QObject* o) { emit as(o)->HideMacFileSysWidget("ignored"); },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_FALSE(w.ViewsFrame()->isHidden());
                 EXPECT_TRUE(w.ProgressPanel()->isHidden());
                 // The label shows the session's own totals, all zero in a new window, and not the
                 // text that came with the signal.
                 EXPECT_TRUE(w.TotalsLabel()->text().contains("Total 0 KB in 0 File(s) in 0 Folder(s)"));
             }},
            {name, sender, SIGNAL(HideRawFilesWidget()), [as](QObject* o) { emit as(o)->HideRawFilesWidget(); },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_TRUE(w.RecoverButton()->isEnabled());
                 EXPECT_TRUE(w.CancelScanButton()->isHidden());
             }},
            {name, sender, SIGNAL(CheckIfNoDataFound()), [as](QObject* o) { emit as(o)->CheckIfNoDataFound(); },
             [](LifeCycle& t, ScanResults&, const BoxAnswerer& a) {
                 // A scan that ended with nothing tells the user in one box and then asks once to
                 // go back.
                 EXPECT_EQ(a.Count("\nNo Data Found !"), 1);
                 EXPECT_EQ(t.back_->count(), 1);
             }},
            {name, sender, SIGNAL(CheckAbortBeforeDataFound()),
             [as](QObject* o) { emit as(o)->CheckAbortBeforeDataFound(); },
             [](LifeCycle& t, ScanResults&, const BoxAnswerer& a) {
                 // A stop before anything was found goes back as well, but without a box.
                 EXPECT_TRUE(a.Boxes.isEmpty());
                 EXPECT_EQ(t.back_->count(), 1);
             }},
            {name, sender, SIGNAL(AbortProcess()), [as](QObject* o) { emit as(o)->AbortProcess(); },
             [](LifeCycle& t, ScanResults&, const BoxAnswerer& a) {
                 // This row runs with an item in the left tree, so the abort is told and the
                 // window stays. Without the item the same signal would go back, as
                 // NoLeavesTheScanAndAbortBeforeItemsGoesBackOnce shows.
                 EXPECT_EQ(a.Count("\nScan aborted."), 1);
                 EXPECT_EQ(t.back_->count(), 0);
             },
             true},
            {name, sender, SIGNAL(CompleteProcess()), [as](QObject* o) { emit as(o)->CompleteProcess(); },
             [](LifeCycle&, ScanResults&, const BoxAnswerer& a) {
                 // The assert comes first because the next line indexes the list. Completion is
                 // told by the program's own dialog class and not by a message box.
                 ASSERT_EQ(a.Boxes.size(), 1);
                 EXPECT_EQ(a.Boxes[0].Class, "MsgInfoDlg");
             },
             true},
            {name, sender, SIGNAL(ScanReadErrors(quint64)), [as](QObject* o) { emit as(o)->ScanReadErrors(3); },
             [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
                 EXPECT_EQ(w.LifeCycle().UnreadableSectorCount(), 3u);
             }},
        };
    };
    // Thirteen shared rows for each of three threads make 39, and the rows of the carving, HFS and
    // resume threads follow them.
    std::vector<Row> rows;
    for (auto [name, sender] : {std::pair<const char*, std::function<QObject*(ScanResults&)>>{
                                    "fat", [](ScanResults& w) { return &w.FatThread(); }},
                                {"exfat", [](ScanResults& w) { return &w.ExFatThread(); }},
                                {"ntfs", [](ScanResults& w) { return &w.NtfsThread(); }}})
        for (Row& r : fs(name, sender)) rows.push_back(r);

    auto raw = [](ScanResults& w) -> QObject* { return &w.RawThread(); };
    // The static_cast is unchecked, so a row must pair a sender with the cast of the same thread.
    // A mismatch would be undefined behaviour and not a failed expectation.
    auto asRaw = [](QObject* o) { return static_cast<QRawRecoveryThread*>(o); };
    auto volume = [](ScanResults& w) -> QObject* { return &w.VolumeThread(); };
    auto asVolume = [](QObject* o) { return static_cast<QThreadScanVolume*>(o); };
    auto resume = [](ScanResults& w) -> QObject* { return &w.ResumeThread(); };
    auto asResume = [](QObject* o) { return static_cast<QResumeRecoveryThread*>(o); };
    auto startPanel = [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
        EXPECT_TRUE(w.ScanHeadingLabel()->text().contains("is looking for your multimedia files."));
    };
    // Shared by the carving and the HFS thread, whose signals have different names but must give
    // the same lines. The label comes with the signal, and 400 against the maximum of 1000 sent
    // just before gives 40%.
    auto sectorLines = [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
        EXPECT_EQ(w.Progress().StatusLine()->text(), "Sectors Read:" + Blanks(21) + "400 of 1000");
        EXPECT_EQ(w.Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "40%");
        EXPECT_EQ(w.Progress().ElapsedLine()->text(), "Time Elapsed:" + Blanks(26) + "1 seconds elapsed");
    };
    auto browsing = [](LifeCycle&, ScanResults& w, const BoxAnswerer&) { EXPECT_FALSE(w.ViewsFrame()->isHidden()); };
    auto recoverOn = [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
        EXPECT_TRUE(w.RecoverButton()->isEnabled());
    };
    auto noData = [](LifeCycle& t, ScanResults&, const BoxAnswerer& a) {
        EXPECT_EQ(a.Count("\nNo Data Found !"), 1);
        EXPECT_EQ(t.back_->count(), 1);
    };
    auto quietBack = [](LifeCycle& t, ScanResults&, const BoxAnswerer& a) {
        EXPECT_TRUE(a.Boxes.isEmpty());
        EXPECT_EQ(t.back_->count(), 1);
    };
    // Used by rows marked as having found something, since the abort box is followed by a way back
    // when the tree is empty.
    auto aborted = [](LifeCycle&, ScanResults&, const BoxAnswerer& a) { EXPECT_EQ(a.Count("\nScan aborted."), 1); };
    auto completed = [](LifeCycle&, ScanResults&, const BoxAnswerer& a) {
        ASSERT_EQ(a.Boxes.size(), 1);
        EXPECT_EQ(a.Boxes[0].Class, "MsgInfoDlg");
    };
    // Here the totals arrive as finished text in the signal and are shown as they came, unlike
    // OnSetStatusMsg, where the slot builds the text from the session.
    auto itemsLine = [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
        EXPECT_EQ(w.Progress().ItemsFoundLine()->text(),
                  "Items Found:" + Blanks(27) + "Total 1 KB in 2 File(s) in 1 Folder(s)");
    };
    auto readErrors = [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
        EXPECT_EQ(w.LifeCycle().UnreadableSectorCount(), 4u);
    };
    const QString totals = QStringLiteral("Total 1 KB in 2 File(s) in 1 Folder(s)");
    // The signals that set a maximum have no row of their own. They are sent together with a
    // progress signal, and the percentage would be wrong if they did not arrive.
    std::vector<Row> others = {
        {"raw", raw, SIGNAL(initialToolBarOptionForRawRecovery()),
         [=](QObject* o) { emit asRaw(o)->initialToolBarOptionForRawRecovery(); }, startPanel},
        {"raw", raw, SIGNAL(SetSectorReadText(QString, QString, ulong, QString, QString)),
         [=](QObject* o) {
             emit asRaw(o)->SetMaximumProgressRange(1000);
             emit asRaw(o)->SetSectorReadText("Sectors Read:", "400 of 1000", 400, "1 seconds elapsed", "");
         },
         sectorLines},
        {"raw", raw, SIGNAL(SetRawRecoverWidgetVisibility(QString)),
         [=](QObject* o) { emit asRaw(o)->SetRawRecoverWidgetVisibility("x"); }, browsing},
        {"raw", raw, SIGNAL(HideRawFilesWidget()), [=](QObject* o) { emit asRaw(o)->HideRawFilesWidget(); }, recoverOn},
        {"raw", raw, SIGNAL(OnFileFoundForPID(QString)), [=](QObject* o) { emit asRaw(o)->OnFileFoundForPID(totals); },
         itemsLine},
        {"raw", raw, SIGNAL(CheckIfNoDataFound()), [=](QObject* o) { emit asRaw(o)->CheckIfNoDataFound(); }, noData},
        {"raw", raw, SIGNAL(CheckAbortBeforeDataFound()),
         [=](QObject* o) { emit asRaw(o)->CheckAbortBeforeDataFound(); }, quietBack},
        {"raw", raw, SIGNAL(AbortProcess()), [=](QObject* o) { emit asRaw(o)->AbortProcess(); }, aborted, true},
        {"raw", raw, SIGNAL(CompleteProcess()), [=](QObject* o) { emit asRaw(o)->CompleteProcess(); }, completed, true},
        {"raw", raw, SIGNAL(ScanReadErrors(quint64)), [=](QObject* o) { emit asRaw(o)->ScanReadErrors(4); },
         readErrors},
        {"hfs", volume, SIGNAL(initialToolBarSettingsForMacFileSys()),
         [=](QObject* o) { emit asVolume(o)->initialToolBarSettingsForMacFileSys(); }, startPanel},
        {"hfs", volume, SIGNAL(DeletedScanSectorRead(QString, QString, ulong, QString, QString)),
         [=](QObject* o) {
             // The maximum goes first, as in the carving row, because the 40% is measured against
             // it.
             emit asVolume(o)->DeletedScanMaxProgress(1000);
             emit asVolume(o)->DeletedScanSectorRead("Sectors Read:", "400 of 1000", 400, "1 seconds elapsed", "");
         },
         sectorLines},
        {"hfs", volume, SIGNAL(HideRawRecoverWidget(QString)),
         [=](QObject* o) { emit asVolume(o)->HideRawRecoverWidget("x"); }, browsing},
        {"hfs", volume, SIGNAL(HideRawFilesWidget()), [=](QObject* o) { emit asVolume(o)->HideRawFilesWidget(); },
         recoverOn},
        {"hfs", volume, SIGNAL(FileFoundForPID(QString)),
         [=](QObject* o) { emit asVolume(o)->FileFoundForPID(totals); }, itemsLine},
        {"hfs", volume, SIGNAL(CheckIfNoDataFound()), [=](QObject* o) { emit asVolume(o)->CheckIfNoDataFound(); },
         noData},
        {"hfs", volume, SIGNAL(CheckAbortBeforeDataFound()),
         [=](QObject* o) { emit asVolume(o)->CheckAbortBeforeDataFound(); }, quietBack},
        {"hfs", volume, SIGNAL(AbortProcess()), [=](QObject* o) { emit asVolume(o)->AbortProcess(); }, aborted, true},
        {"hfs", volume, SIGNAL(CompleteProcess()), [=](QObject* o) { emit asVolume(o)->CompleteProcess(); }, completed,
         true},
        {"hfs", volume, SIGNAL(ScanReadErrors(quint64)), [=](QObject* o) { emit asVolume(o)->ScanReadErrors(4); },
         readErrors},
        {"resume", resume, SIGNAL(ResumeRecoveryInitialSettings()),
         [=](QObject* o) { emit asResume(o)->ResumeRecoveryInitialSettings(); },
         [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
             // Only the start of the text is compared, because the inserting status is cut to a
             // pixel width and its end depends on the font.
             EXPECT_TRUE(w.Progress().StatusLine()->text().startsWith("Scanning Status:" + Blanks(21) + "Inserting"));
             EXPECT_TRUE(w.Progress().ProgressLine()->isHidden());
         }},
        {"resume", resume, SIGNAL(FileTypeVisible(bool)), [=](QObject* o) { emit asResume(o)->FileTypeVisible(false); },
         [](LifeCycle&, ScanResults& w, const BoxAnswerer&) { EXPECT_TRUE(w.ListModes().Strip()->isHidden()); }},
        {"resume", resume, SIGNAL(ResumeProgress(ulong, QString)),
         [=](QObject* o) {
             emit asResume(o)->ResumeMaxProgress(100);
             emit asResume(o)->ResumeProgress(37, "12 items");
         },
         [](LifeCycle&, ScanResults& w, const BoxAnswerer&) {
             EXPECT_EQ(w.Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "37%");
             EXPECT_EQ(w.Progress().ItemsFoundLine()->text(), "Items Found:" + Blanks(27) + "12 items");
         }},
        {"resume", resume, SIGNAL(HideMacFileSysWidget(QString)),
         [=](QObject* o) { emit asResume(o)->HideMacFileSysWidget("x"); }, browsing},
        {"resume", resume, SIGNAL(OnRawRecoveryWidgetHide()),
         [=](QObject* o) { emit asResume(o)->OnRawRecoveryWidgetHide(); }, recoverOn},
        {"resume", resume, SIGNAL(CheckIfNoDataFound()), [=](QObject* o) { emit asResume(o)->CheckIfNoDataFound(); },
         noData},
        {"resume", resume, SIGNAL(AbortProcess()), [=](QObject* o) { emit asResume(o)->AbortProcess(); }, aborted,
         true},
        {"resume", resume, SIGNAL(CompleteProcess()), [=](QObject* o) { emit asResume(o)->CompleteProcess(); },
         completed, true},
    };
    for (Row& r : others) rows.push_back(r);

    // Each row runs in its own window, as the signals leave lasting changes such as hidden panels,
    // totals or a way back that would colour the next row's check.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.Name) + " " + r.Signal);
        TearDown();
        SetUp();
        if (r.Found) FindSomething();
        // Looked up after SetUp, since a pointer taken earlier would belong to the window that was
        // just destroyed.
        QObject* sender = r.Sender(*w_);
        // Exactly one receiver: none would lose the signal, and two would run the slot twice for
        // each emit, which a check on a text alone would not notice.
        EXPECT_EQ(Receivers::Of(sender, r.Signal), 1);
        // Must exist before the emit, because the boxes open inside the queued calls and would
        // otherwise wait for a user.
        BoxAnswerer answers;
        EmitFromWorker([&] { r.Emit(sender); });
        // A second turn of the event loop, for what the slots themselves put off until later.
        QTest::qWait(30);
        r.Check(*this, *w_, answers);
    }
}

TEST_F(LifeCycle, ResumeErrorsAndTheWindowsOwnSignalsGoOn)
{
    // The window passes the resume thread's errors and hints on as signals of its own, so the
    // spies sit on the window while the thread emits.
    QSignalSpy error(w_.get(), &ScanResults::OnErrorInFile);
    QSignalSpy hint(w_.get(), &ScanResults::OnHintForConnectDrive);
    EmitFromWorker([&] {
        emit w_->ResumeThread().ErrorInFile("bad file");
        emit w_->ResumeThread().HintForConnectDrive("connect it");
    });
    ASSERT_EQ(error.count(), 1);
    EXPECT_EQ(error[0][0].toString(), "bad file");
    ASSERT_EQ(hint.count(), 1);
    // The window's own wiring: one connection each.
    EXPECT_EQ(Receivers::Of(w_.get(), SIGNAL(SetFolderFound(QString))), 1);
    for (QPushButton* button :
         {w_->CancelScanButton(), w_->RecoverButton(), w_->ToolBar().RunButton(), w_->ToolBar().BackButton()})
        EXPECT_EQ(Receivers::Of(button, SIGNAL(clicked(bool))), 1);
    // Every signal of the carving thread reaches the window.
    const QMetaObject& raw = QRawRecoveryThread::staticMetaObject;
    // Starting at methodOffset leaves out the signals inherited from QThread and QObject, so only
    // those declared in the carving thread are asked for. A signal added there later is covered
    // without a change here.
    for (int i = raw.methodOffset(); i < raw.methodCount(); ++i) {
        if (raw.method(i).methodType() != QMetaMethod::Signal) continue;
        // SIGNAL() puts a "2" before the signature. The same prefix is needed here, as the
        // receiver count takes the signal in that form.
        const QByteArray signal = "2" + raw.method(i).methodSignature();
        EXPECT_GE(Receivers::Of(&w_->RawThread(), signal.constData()), 1) << signal.constData();
    }
    // In a window that has found nothing yet, there is nothing to recover or run, so both buttons
    // start off.
    EXPECT_FALSE(w_->RecoverButton()->isEnabled());
    EXPECT_FALSE(w_->ToolBar().RunButton()->isEnabled());
}

// ---- Starts ----

class Starts : public LifeCycle {
protected:
    // Tests that call SetUp again come through here and get the same file again. The directory is
    // a member of the fixture, so it survives those restarts.
    void SetUp() override
    {
        LifeCycle::SetUp();
        // A small file of zeros: every reader finds nothing in it and ends.
        image_ = dir_.filePath("zeros.img");
        QFile f(image_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 1 << 20 bytes are 1 MiB, or 2048 sectors of 512 bytes.
        ASSERT_TRUE(f.resize(1 << 20));
    }
    QTemporaryDir dir_;
    QString image_;
};

TEST_F(Starts, EachFileSystemByteStartsItsReaderWithTheBoundsUnchanged)
{
    // 4294969344, which is past 32 bits. Cut to 32 bits it would become 2048, so a narrowing
    // anywhere between StartScan and the reader shows up as a wrong start sector.
    const uint64_t high = (uint64_t(1) << 32) + 2048;
    // Thread names the worker that the file-system byte must start, and Bounds reads back the
    // start sector and the length which that reader was given.
    struct {
        uint8_t Fs;
        uint64_t First, End;
        std::function<QThread&(ScanResults&)> Thread;
        std::function<std::pair<uint64_t, uint64_t>(const ScanReaders&)> Bounds;
    } cases[] = {
        {kFsFat, 2048, 4096, [](ScanResults& w) -> QThread& { return w.FatThread(); },
         [](const ScanReaders& r) {
             return std::pair{r.Fat->StartSector, r.Fat->SectorCount};
         }},
        {kFsFat, high, high + 100, [](ScanResults& w) -> QThread& { return w.FatThread(); },
         [](const ScanReaders& r) {
             return std::pair{r.Fat->StartSector, r.Fat->SectorCount};
         }},
        {kFsExFat, high, high + 100, [](ScanResults& w) -> QThread& { return w.ExFatThread(); },
         [](const ScanReaders& r) {
             // The exFAT reader keeps an end sector and not a count, so the length is worked out:
             // high + 100 minus high is 100.
             return std::pair{r.ExFat->StartSector, r.ExFat->EndSector - r.ExFat->StartSector};
         }},
        {kFsNtfs, high, high + 100, [](ScanResults& w) -> QThread& { return w.NtfsThread(); },
         [](const ScanReaders& r) {
             // Only the start sector is compared for NTFS. The zero fills the pair and is skipped
             // by the check below.
             return std::pair{r.Ntfs->VolumeStartSector(), uint64_t(0)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Fs));
        TearDown();
        SetUp();
        DriveRecord d = VolumeRecord(c.Fs, image_);
        w_->SetDriveRecord(&d);
        // In place before the start, because the box at the end of the scan can open as soon as
        // the event loop runs.
        BoxAnswerer answers;
        w_->StartScan(c.First, c.End);
        // The file-system readers keep the strip of list modes on screen, while the carving and
        // volume starts hide it.
        EXPECT_FALSE(w_->ListModes().Strip()->isHidden());
        EXPECT_FALSE(w_->ListModes().NormalButton()->isHidden());
        // wait() also returns true for a thread that was never started, so the bounds below are
        // the real proof that the right reader was set up.
        ASSERT_TRUE(c.Thread(*w_).wait(20000));
        // wait() blocks this thread without running its event loop. The end-of-scan calls are
        // still queued at this point and need this turn to open their box.
        QTest::qWait(50);
        const auto [start, count] = c.Bounds(w_->Session().Readers());
        EXPECT_EQ(start, c.First);
        if (c.Fs != kFsNtfs) {
            EXPECT_EQ(count, c.End - c.First);
        }
        EXPECT_FALSE(w_->RawThread().isRunning());
        EXPECT_EQ(answers.Count("\nNo Data Found !"), 1);
    }
}

// A drive that cannot be opened, or opened but not read, ends its scan
// saying so and why, not as a drive with nothing on it.
TEST_F(Starts, AnUnreadableDriveSaysWhy)
{
    // Why is the system's own reason. A missing file fails when it is opened, whichever reader is
    // chosen, and byte 0 takes the carving path. A directory can be opened, but reading it fails,
    // which covers the second way.
    struct Case {
        uint8_t Fs;
        QString Path, Why;
    };
    const Case cases[] = {
        {kFsFat, dir_.filePath("gone.img"), "No such file or directory"},
        {kFsExFat, dir_.filePath("gone.img"), "No such file or directory"},
        {kFsNtfs, dir_.filePath("gone.img"), "No such file or directory"},
        {0, dir_.filePath("gone.img"), "No such file or directory"},
        {kFsFat, dir_.path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Fs));
        SCOPED_TRACE(c.Path.toStdString());
        TearDown();
        SetUp();
        DriveRecord d = VolumeRecord(c.Fs, c.Path);
        w_->SetDriveRecord(&d);
        BoxAnswerer answers;
        w_->StartScan(0, 2048);
        // The flag is watched instead of one thread, because the byte decides which worker runs.
        // qWaitFor also keeps the event loop going, so the queued messages are delivered
        // meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::WorkerRunning; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Count("\nThe drive could not be read.") == 1; }, 5000));
        // The two endings must exclude each other: a drive that could not be read says nothing
        // about whether it holds files.
        EXPECT_EQ(answers.Count("\nNo Data Found !"), 0);
        // The box is found by its text, so the check does not depend on its place among other
        // boxes.
        for (const BoxAnswerer::Seen& b : answers.Boxes) {
            if (b.Text == "\nThe drive could not be read.") {
                EXPECT_EQ(b.Informative, c.Path + " (" + c.Why + ")");
            }
        }
    }
}

// An exFAT scan's files show their dates in the details view.
TEST_F(Starts, ExFatFilesShowTheirDates)
{
    const QString img = dir_.filePath("fuse.img");
    QProcess unzip;
    unzip.setStandardOutputFile(img);
    // gzip writes the unpacked image to its standard output, which is sent straight to the file.
    // The path to the packed image needs KV_SOURCE_DIR to be set by whoever runs the test.
    unzip.start("gzip", {"-dc", qEnvironmentVariable("KV_SOURCE_DIR") + "/tests/fixtures/exfat/fuse.img.gz"});
    ASSERT_TRUE(unzip.waitForFinished(600000));
    ASSERT_EQ(unzip.exitCode(), 0);
    // The scan covers the whole image, so the sector count comes from the unpacked size and not
    // from a fixed number.
    const uint64_t sectors = uint64_t(QFileInfo(img).size()) / 512;
    DriveRecord d = VolumeRecord(kFsExFat, img);
    d.SectorCount = sectors;
    d.SetFsTag("ExFA");
    w_->SetDriveRecord(&d);
    BoxAnswerer answers;
    w_->StartScan(0, sectors);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::WorkerRunning; }, 60000));
    QTest::qWait(200);
    auto* view = w_->DetailsView();
    int files = 0;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = view->topLevelItem(i);
        // The view also lists rows that are not files, and these are left out of the date check.
        if (!row->text(1).contains("File")) continue;
        ++files;
        // Both date columns must have the full form, for example "Jan 05, 2024 03:07 PM". An empty
        // cell fails too, since the pattern is tied to both ends.
        for (int column : {7, 8}) {
            EXPECT_TRUE(
                row->text(column).contains(QRegularExpression("^[A-Z][a-z]{2} \\d{2}, \\d{4} \\d{2}:\\d{2} [AP]M$")))
                << row->text(0).toStdString() << " column " << column << ": " << row->text(column).toStdString();
        }
    }
    // Without this the test would pass on an empty view, as the loop would have checked nothing.
    EXPECT_GT(files, 0);
}

TEST_F(Starts, OtherBytesCarveAndTheOtherStartsSetTheirFlags)
{
    // Three bytes that stand for none of the file-system readers, so each of them must end up in
    // the carving thread.
    for (uint8_t fs : {uint8_t(0), uint8_t(1), uint8_t(7)}) {
        SCOPED_TRACE(int(fs));
        TearDown();
        SetUp();
        DriveRecord d = VolumeRecord(fs, image_);
        w_->SetDriveRecord(&d);
        // Made after SetUp, since each round has a new window with a new carving thread.
        QSignalSpy maximum(&w_->RawThread(), &QRawRecoveryThread::SetMaximumProgressRange);
        BoxAnswerer answers;
        w_->StartScan(100, 2048);
        EXPECT_TRUE(w_->ListModes().Strip()->isHidden());
        ASSERT_TRUE(w_->RawThread().wait(20000));
        QTest::qWait(50);
        // Guards the index in the next check, which reads the first maximum that was sent.
        ASSERT_FALSE(maximum.isEmpty());
        EXPECT_EQ(maximum[0][0].toULongLong(), 1948u);  // [100, 2048): the decimal range reached the engine
        EXPECT_FALSE(w_->FatThread().isRunning());
        EXPECT_EQ(answers.Count("\nNo Data Found !"), 1);
    }

    // The HFS start asks the thread for a volume search; the resume start marks the window.
    TearDown();
    SetUp();
    DriveRecord d = VolumeRecord(kFsHfs, image_);
    w_->SetDriveRecord(&d);
    QStringList log;
    // The direct connection runs the lambda in the worker as it emits, so the log is complete when
    // wait() returns, with no event loop needed. Reading it after the wait is free of a race
    // because the thread has ended.
    QObject::connect(
        &w_->VolumeThread(), &QThreadScanVolume::CreateMacFileSysLog, &w_->VolumeThread(),
        [&](const QString&, const QString& event, const QString&) { log << event; }, Qt::DirectConnection);
    BoxAnswerer answers;
    w_->StartVolumeScan(0, 100);
    EXPECT_TRUE(w_->ListModes().Strip()->isHidden());
    ASSERT_TRUE(w_->VolumeThread().wait(20000));
    EXPECT_TRUE(log.contains("Process Started"));
    // The blank at the end belongs to the logged text, and the list is searched for the whole
    // string.
    EXPECT_TRUE(log.contains("Nothing is found "));
    // The saved file was never written. The window is marked as resumed by the start itself,
    // whatever the thread later makes of the path.
    w_->StartResume(dir_.filePath("saved.scan"));
    EXPECT_TRUE(w_->LifeCycle().ResumedScan());
}

// A drive reload between the choice and the start changes the process-wide
// unit of drive loading; the scan reads in its own drive's.
TEST_F(Starts, TheReadersTakeTheScannedDrivesSectorSize)
{
    DriveRecord d = VolumeRecord(kFsFat, image_);
    d.SectorSize = 4096;
    w_->SetDriveRecord(&d);
    BoxAnswerer answers;
    // 256 sectors of 4096 bytes are 1 MiB, exactly the size of the image.
    w_->StartScan(0, 256);
    ASSERT_TRUE(w_->FatThread().wait(20000));
    QTest::qWait(50);
    EXPECT_EQ(w_->Session().Readers().Fat->Scan.SectorSize, 4096u);
}

TEST_F(Starts, NoRecordStartsNothing)
{
    // Starting without a drive must be harmless: no thread runs, the strip is not hidden as a
    // carving start would do, and the window does not go back.
    w_->SetDriveRecord(nullptr);
    w_->StartScan(0, 100);
    QTest::qWait(50);
    // The list type is spelled out because the pointers are of different thread classes and would
    // not agree on one type by themselves.
    for (QThread* t : std::initializer_list<QThread*>{&w_->FatThread(), &w_->ExFatThread(), &w_->NtfsThread(),
                                                      &w_->RawThread(), &w_->VolumeThread()})
        EXPECT_FALSE(t->isRunning());
    EXPECT_FALSE(w_->ListModes().Strip()->isHidden());
    EXPECT_EQ(back_->count(), 0);
}

// ---- Lines ----

TEST_F(LifeCycle, ProgressAndStatusLines)
{
    w_->Progress().OnProcessInfo("Reading the root folder");
    EXPECT_EQ(w_->Progress().StatusLine()->text(), "Scanning Status:" + Blanks(21) + "Reading the root folder");
    // With a maximum of 100 the value and the percentage are the same number, so 37 must read
    // "37%".
    w_->Progress().OnProgressMaxValueForFile(100);
    w_->Progress().OnProgressValueForSearching(37);
    EXPECT_EQ(w_->Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "37%");
    // A value past the maximum is ignored: the bar keeps 37.
    w_->Progress().OnProgressValueForSearching(101);
    EXPECT_EQ(w_->Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "37%");
    // A step right after a maximum is 0%.
    w_->Progress().SetMaxProgress(50);
    w_->Progress().SetStepProgressBar();
    EXPECT_EQ(w_->Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "0%");
    // Past the int range the values are scaled together.
    w_->Progress().OnProgressMaxValueForFile(4000000000ul);
    // Both numbers are above 2147483647, the most an int holds, and the progress bar works in int.
    // 3000000000 of 4000000000 stays 75% only if the value is scaled by the same factor as the
    // maximum.
    w_->Progress().OnProgressValueForSearching(3000000000ul);
    EXPECT_EQ(w_->Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "75%");
    // One step is a tiny part of this range, so the shown percentage must not move.
    w_->Progress().SetStepProgressBar();
    EXPECT_EQ(w_->Progress().ProgressLine()->text(), "Progress:" + Blanks(33) + "75%");

    w_->OnSetFolderFound("Total 3 KB in 1 File(s) in 1 Folder(s)");
    EXPECT_EQ(w_->Progress().ItemsFoundLine()->text(),
              "Items Found:" + Blanks(27) + "Total 3 KB in 1 File(s) in 1 Folder(s)");
    EXPECT_FALSE(w_->Progress().ItemsFoundLine()->isHidden());
    // A null text takes the line away instead of leaving the label with nothing behind it.
    w_->OnSetFolderFound(QString());
    EXPECT_TRUE(w_->Progress().ItemsFoundLine()->isHidden());

    w_->Progress().OnProcessInfo("Carving", "1 minutes 2 seconds elapsed", "3 seconds left");
    EXPECT_EQ(w_->Progress().ElapsedLine()->text(), "Time Elapsed:" + Blanks(26) + "1 minutes 2 seconds elapsed");
    EXPECT_EQ(w_->Progress().RemainingLine()->text(), "Estimated Time Remaining:" + Blanks(2) + "3 seconds left");

    // A one-text status changes a hidden line without showing it.
    w_->Progress().StatusLine()->hide();
    w_->Progress().OnProcessInfo("quiet");
    EXPECT_TRUE(w_->Progress().StatusLine()->isHidden());

    w_->Progress().ShowInsertingStatus();
    const QString status = w_->Progress().StatusLine()->text();
    // The line has 570 pixels, so the limit is measured with the label's own font and not in
    // characters.
    EXPECT_LE(QFontMetrics(w_->Progress().StatusLine()->font()).horizontalAdvance(status), 570);
    // Whether the whole text fits depends on the fonts of the machine, so both outcomes are
    // accepted: uncut if it fits, ending in an ellipsis if it does not.
    const QString whole = "Scanning Status:" + Blanks(21) + "Inserting data from saved scan information";
    if (QFontMetrics(w_->Progress().StatusLine()->font()).horizontalAdvance(whole) > 570) {
        EXPECT_TRUE(status.endsWith(QChar(0x2026))) << status.toStdString();
    } else {
        EXPECT_EQ(status, whole);
    }
    // A long text is cut: the same rule on a font twice as large.
    QFont big = w_->Progress().StatusLine()->font();
    // At three times the point size the text no longer fits on any usual font, so the cut is
    // tested even where the first check saw the whole text.
    big.setPointSize(big.pointSize() * 3);
    w_->Progress().StatusLine()->setFont(big);
    w_->Progress().ShowInsertingStatus();
    EXPECT_TRUE(w_->Progress().StatusLine()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(big).horizontalAdvance(w_->Progress().StatusLine()->text()), 570);
}

// A resume reports every few thousand items: a burst repaints the lines
// once at its start, and its last report is the one left showing.
TEST_F(LifeCycle, ABurstOfResumeReportsShowsItsFirstAndLast)
{
    ScanProgressLines& lines = w_->Progress();
    lines.OnResumeMaxProgress(1000);
    // Attached after the maximum was set, so only changes made by the reports are counted.
    QSignalSpy changes(lines.Bar(), &QProgressBar::valueChanged);
    // The values run from 2 to 1000 in one go, without a turn of the event loop between them. The
    // first report is shown at once, and the later ones only replace what is waiting.
    for (ulong i = 1; i <= 500; ++i) lines.OnResumeProgress(i * 2, QString::number(i) + " items");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(lines.ItemsFoundLine()->text(), "Items Found:" + Blanks(27) + "1 items");
    // The last report appears once the event loop runs. Its value 1000 of 1000 gives the 100%
    // below, and the bar has then changed twice for 500 reports.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lines.ItemsFoundLine()->text() == "Items Found:" + Blanks(27) + "500 items"; }, 20000));
    EXPECT_EQ(lines.ProgressLine()->text(), "Progress:" + Blanks(33) + "100%");
    EXPECT_EQ(changes.count(), 2);
}

// The steps after the folder notices run one a turn, also when a step lets
// events run and another step is asked for meanwhile.
TEST_F(LifeCycle, StepsAfterTheFolderNoticesRunOneATurn)
{
    FindSomething();
    QStringList ran;
    // With the notices already handled, the first step runs inside the call. The step it asks for
    // has to wait for a later turn, or a step could start while another is still at work.
    w_->AfterFolderNotices([&] {
        ran << "first";
        w_->AfterFolderNotices([&] { ran << "second"; });
    });
    // Looked at before the event loop runs: had the inner step been run on the spot, both names
    // would be here already.
    EXPECT_EQ(ran, QStringList{"first"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 20000));
    EXPECT_EQ(ran, (QStringList{"first", "second"}));
}

// The end of a scan that found items writes the window's geometry off the
// window's thread, and the window stays.
TEST_F(LifeCycle, TheEndOfAScanKeepsTheWindowsGeometry)
{
    FindSomething();
    w_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
    w_->resize(1000, 650);
    QTest::qWait(50);
    // Removed after the resize, so a value found later can only come from the end of the scan.
    OpenGeometryStore()->remove("geometry");
    w_->LifeCycle().SetIfNothingFound();
    // The write happens on another thread, so the store is polled and not read once.
    ASSERT_TRUE(QTest::qWaitFor([] { return !OpenGeometryStore()->value("geometry").toByteArray().isEmpty(); }, 20000));
    EXPECT_EQ(OpenGeometryStore()->value("geometry").toByteArray(), w_->saveGeometry());
    EXPECT_TRUE(w_->isVisible());
    // The next results window opens at the size the user left this one at.
    auto next = std::make_unique<ScanResults>();
    // The size is right as soon as the window is built, before it is shown, so it is read from the
    // store during construction.
    EXPECT_EQ(next->size(), QSize(1000, 650));
    next.reset();
}

TEST_F(LifeCycle, StartPanelTellsTheDriveAndTheScanType)
{
    DriveRecord d = VolumeRecord(kFsFat, "/dev/null");
    w_->SetDriveRecord(&d);
    // The window's own copy: the drive list may change or free the record.
    d.SetDevicePath(QStringLiteral("/dev/zero"));
    EXPECT_EQ(w_->Session().Drive().GetDevicePath(), QStringLiteral("/dev/null"));
    EXPECT_EQ(w_->LifeCycle().DriveDetailsText(), "Drive Size: 1.9 GB, File System: FAT32");
    for (bool whole : {true, false}) {
        // The flag is read when the panel is set up and not when the window is built, so one
        // window can show both scan types in turn.
        GlobalApp::WholeRangeSelected = whole;
        w_->LifeCycle().OnInitialSettings();
        EXPECT_TRUE(w_->ScanHeadingLabel()->text().contains(
            "Kestrin Vorlane Voroz Adorirez is looking for your multimedia files."));
        EXPECT_EQ(w_->Progress().ScanTypeLine()->text(),
                  "Scan Type:" + Blanks(31) + (whole ? "Full Disk" : "Selected Region"));
        EXPECT_EQ(w_->Progress().DriveInfoLine()->text(),
                  "Drive Information:" + Blanks(18) + "CARD, Drive Size: 1.9 GB, File System: FAT32");
        EXPECT_FALSE(w_->Progress().StatusLine()->isHidden());
        EXPECT_TRUE(w_->Progress().ProgressLine()->isHidden());
        EXPECT_FALSE(w_->ToolBar().AboutButton()->isEnabled());
    }
    // An image shows its file name; a resume runs the drive information twice
    // and still shows the size once.
    DriveRecord image;
    // An image has no volume name to show, so the last part of its path is used. No file-system
    // tag is set either, so the details end after the size.
    image.Kind = kKindImageFixed;
    image.SizeBytes = 1572864;
    image.SetDevicePath("/home/user/images/card.dmg");
    w_->SetDriveRecord(&image);
    w_->LifeCycle().OnResumeRecoveryInitialSettings();
    EXPECT_EQ(w_->LifeCycle().DriveNameText(), "card.dmg");
    EXPECT_EQ(w_->LifeCycle().DriveDetailsText(), "Drive Size: 1.5 MB");
    EXPECT_EQ(w_->DriveTextLabel()->text().count("Drive Size"), 1);
    // A whole disk in the window's one size format, not the drive list's padded text.
    DriveRecord disk;
    disk.Kind = kKindDrive;
    // The cast comes before the shift, because 4 << 30 does not fit in an int. The 4 GiB give "4
    // GB" from the bytes, with one blank, while the list's text has two.
    disk.SizeBytes = uint64_t(4) << 30;
    disk.SetSizeText("4  GB");
    disk.SetName(QStringLiteral("CARD"));
    w_->SetDriveRecord(&disk);
    w_->LifeCycle().OnInitialSettings();
    EXPECT_EQ(w_->LifeCycle().DriveDetailsText(), "Drive Size: 4 GB");
}

// ---- Stop and end ----

TEST_F(LifeCycle, CancelAsksAndYesAfterItemsKeepsTheWindow)
{
    FindSomething();
    w_->show();
    BoxAnswerer answers;
    answers.Pick = [](const BoxAnswerer::Seen&) { return QMessageBox::Yes; };
    // The click comes back only after the question was answered, so the state below can be checked
    // straight away.
    w_->CancelScanButton()->click();
    ASSERT_GE(answers.Boxes.size(), 1);
    EXPECT_EQ(answers.Boxes[0].Text, "Scan cannot be resumed from the current stage.");
    EXPECT_EQ(answers.Boxes[0].Informative, "Do you want to abort the current Scan?");
    EXPECT_TRUE(w_->PreviewThread().StopRequested());  // the running preview's copy ends too
    EXPECT_TRUE(w_->Progress().Bar()->isHidden());
    EXPECT_TRUE(w_->CancelScanButton()->isHidden());
    EXPECT_FALSE(w_->LifeCycle().StopQuestionShown());
    // Saying Yes only asks the worker to stop. The scan is over when the thread reports the abort,
    // which is played here by hand because no scan is running.
    EmitFromWorker([&] { emit w_->RawThread().AbortProcess(); });
    EXPECT_EQ(answers.Count("\nScan aborted."), 1);
    EXPECT_TRUE(answers.Boxes.last().Title.isEmpty());
    EXPECT_TRUE(w_->isVisible());
    EXPECT_EQ(back_->count(), 0);
    EXPECT_FALSE(OpenGeometryStore()->value("geometry").toByteArray().isEmpty());
}

TEST_F(LifeCycle, NoLeavesTheScanAndAbortBeforeItemsGoesBackOnce)
{
    w_->show();
    BoxAnswerer answers;
    answers.Pick = [](const BoxAnswerer::Seen&) { return QMessageBox::No; };
    // No must leave everything as it was: the preview keeps copying and the bar stays on screen.
    w_->LifeCycle().OnStop();
    EXPECT_FALSE(w_->PreviewThread().StopRequested());
    EXPECT_FALSE(w_->Progress().Bar()->isHidden());

    // Emptied so that the last check proves that this way out, too, wrote the geometry.
    OpenGeometryStore()->remove("geometry");
    EmitFromWorker([&] { emit w_->FatThread().AbortProcess(); });
    EXPECT_EQ(answers.Count("\nScan aborted."), 1);
    EXPECT_FALSE(w_->isVisible());
    EXPECT_EQ(back_->count(), 1);
    EXPECT_FALSE(GlobalApp::ResultsWindowActive);
    EXPECT_FALSE(OpenGeometryStore()->value("geometry").toByteArray().isEmpty());
}

TEST_F(LifeCycle, NothingFoundWhileTheQuestionIsUpClosesIt)
{
    w_->show();
    BoxAnswerer answers;
    // The question stays unanswered; the end of the scan arrives meanwhile.
    answers.Pick = [this](const BoxAnswerer::Seen& s) {
        // Only the stop question is left hanging. The box that follows it gets an ordinary Ok, so
        // the test can come to its end.
        if (!s.Text.startsWith("Scan cannot")) return QMessageBox::Ok;
        // The timer fires in the event loop that the open question runs, which is how a scan's end
        // reaches the window while OnStop is still waiting. With the window as context, the call
        // is dropped if the window is gone first.
        QTimer::singleShot(20, w_.get(), [this] { emit w_->NtfsThread().CheckIfNoDataFound(); });
        return QMessageBox::Ignore;
    };
    w_->LifeCycle().OnStop();
    ASSERT_EQ(answers.Boxes.size(), 2);
    EXPECT_EQ(answers.Boxes[1].Text, "\nNo Data Found !");
    EXPECT_EQ(answers.Boxes[1].Title, "Kestrin Vorlane Voroz Adorirez");
    EXPECT_FALSE(w_->LifeCycle().StopQuestionBox()->isVisible());
    // A question closed by the end of the scan must not count as Yes, or the preview would have
    // been told to stop.
    EXPECT_FALSE(w_->PreviewThread().StopRequested());
    EXPECT_EQ(back_->count(), 1);
    EXPECT_FALSE(w_->isVisible());
}

TEST_F(LifeCycle, EachCompletionShowsOneDialogWithoutWaiting)
{
    FindSomething();
    // No answerer: the slot must come back with the dialog still open.
    for (int i = 0; i < 2; ++i) emit w_->RawThread().CompleteProcess();
    QList<MsgInfoDlg*> dialogs;
    // The dialogs are looked for among all top-level windows, as the slot hands nothing back.
    // Hidden ones are skipped.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<MsgInfoDlg*>(top); d && d->isVisible()) dialogs << d;
    EXPECT_EQ(dialogs.size(), 2);
    // Closed by hand, so that no dialog is left open for the next test.
    for (MsgInfoDlg* d : dialogs) d->accept();
    QTest::qWait(20);
    EXPECT_TRUE(w_->ViewsFrame()->isHidden());  // the end switch is HideMacFileProgressWidget's
}

TEST_F(LifeCycle, EndOfScanTotalsCountTheTreeAndReadErrorsAreTold)
{
    FindSomething();
    // 512 bytes are half a kilobyte, the "0.5 KB" in the texts below.
    w_->Session().Totals().FoundBytes = 512;
    w_->Session().Totals().FoundFiles = 1;
    w_->Session().Totals().FoundFolders = 40;  // what the scanner counted: the tree decides
    w_->LifeCycle().HideMacFileProgressWidget("not used");
    EXPECT_EQ(w_->Session().Totals().FoundFolders, 1u);
    EXPECT_EQ(w_->ListModes().NormalTotalsText, "Total 0.5 KB in 1 File(s) in 1 Folder(s)");
    EXPECT_TRUE(w_->TotalsLabel()->text().contains("Total 0.5 KB in 1 File(s) in 1 Folder(s)"));
    EXPECT_TRUE(w_->ToolBar().DetailsViewButton()->isChecked());
    EXPECT_TRUE(w_->Views().DetailsActive());
    EXPECT_TRUE(w_->ToolBar().BackButton()->isEnabled());
    w_->LifeCycle().HideMacFileProgressWidget("again");  // a second call changes nothing
    // The views frame has one place in the column, the last, and a repeated call must not move it
    // or add something behind it.
    EXPECT_EQ(w_->RightColumnLayout()->indexOf(w_->ViewsFrame()), w_->RightColumnLayout()->count() - 1);

    BoxAnswerer answers;
    // The error count is only kept here. It is told when the scan completes, in a message box
    // beside the completion dialog.
    w_->LifeCycle().OnScanReadErrors(2);
    w_->LifeCycle().OnCompleteProcess();
    QTest::qWait(100);
    ASSERT_EQ(answers.Boxes.size(), 2);
    QStringList classes;
    QString told;
    // The two boxes are told apart by class, so their order does not matter.
    for (const auto& b : answers.Boxes) {
        classes << b.Class;
        if (b.Class == "QMessageBox") told = b.Informative;
    }
    EXPECT_TRUE(classes.contains("MsgInfoDlg"));
    EXPECT_TRUE(told.startsWith("2 unreadable sector(s)")) << told.toStdString();
}

// ---- Totals ----

TEST(TotalsText, OneRuleForEveryCaller)
{
    // The unit is chosen from the bytes before rounding: 1073741823 is one byte short of a
    // gigabyte and gives "1024 MB", one more gives "1 GB". 1000000 / 1024 is 976.56 and becomes
    // 976.6, a zero decimal is dropped, KB is the smallest unit, and 10240 GB shows there is no
    // step above GB.
    struct {
        uint64_t Bytes;
        int Files, Folders;
        const char* Text;
    } cases[] = {
        {1572864, 3, 2, "Total 1.5 MB in 3 File(s) in 2 Folder(s)"},
        {512, 1, 0, "Total 0.5 KB in 1 File(s) in 0 Folder(s)"},
        {1000000, 1, 1, "Total 976.6 KB in 1 File(s) in 1 Folder(s)"},
        {0, 0, 0, "Total 0 KB in 0 File(s) in 0 Folder(s)"},
        {1073741823, 1, 1, "Total 1024 MB in 1 File(s) in 1 Folder(s)"},
        {1073741824, 1, 1, "Total 1 GB in 1 File(s) in 1 Folder(s)"},
        {10240ull << 30, 1, 1, "Total 10240 GB in 1 File(s) in 1 Folder(s)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanResults::TotalsText(c.Bytes, c.Files, c.Folders).toStdString(), c.Text);
        // Three functions give this text to different callers. They are held to one table so that
        // the same scan never shows two different totals.
        EXPECT_EQ(RawFileSys::TotalSummaryText(c.Bytes, uint64_t(c.Files), uint64_t(c.Folders)).toStdString(), c.Text);
        EXPECT_EQ(TotalsText(c.Bytes, uint64_t(c.Files), uint64_t(c.Folders)).toStdString(), c.Text);
    }
}

// ---- Back and close ----

TEST_F(LifeCycle, BackAsksToSaveAndAFailedSaveKeepsTheWindow)
{
    FindSomething();
    w_->show();
    // Set by hand because no scan ends in this test, and a click on a disabled button would do
    // nothing.
    w_->ToolBar().BackButton()->setEnabled(true);
    int saves = 0;
    bool saveWorks = false;
    ScanLifeCycle::WriteScanInformationAnswer = [&](ScanResults&) {
        ++saves;
        return saveWorks;
    };
    // The order matters: the case that leaves comes last, since it closes the window and empties
    // the store that the other two need.
    struct {
        QMessageBox::StandardButton Answer;
        bool Works;
        bool Leaves;
    } cases[] = {
        {QMessageBox::Cancel, false, false},
        {QMessageBox::Yes, false, false},
        {QMessageBox::Yes, true, true},
    };
    for (const auto& c : cases) {
        BoxAnswerer answers;
        answers.Pick = [&](const BoxAnswerer::Seen&) { return c.Answer; };
        saveWorks = c.Works;
        w_->ToolBar().BackButton()->click();
        ASSERT_EQ(answers.Boxes.size(), 1);
        EXPECT_EQ(answers.Boxes[0].Text, "Save Scan Information?");
        EXPECT_EQ(answers.Boxes[0].Informative, "Click Yes if you wish to resume recovery at a later stage.");
        // The spy keeps counting over all cases, which works because only the last one goes back.
        EXPECT_EQ(back_->count(), c.Leaves ? 1 : 0);
        EXPECT_EQ(w_->isVisible(), !c.Leaves);
        EXPECT_EQ(bool(GlobalApp::ResultsWindowActive), !c.Leaves);
    }
    // Two of the three answers were Yes. Cancel must not start a save at all.
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(w_->Store()->ItemCount(), 0);  // the items went with Back

    // Saved: Back goes at once. A running worker: Back does nothing.
    TearDown();
    SetUp();
    w_->show();
    w_->LifeCycle().SetScanSaved(true);
    // The running worker outranks the saved mark: Back is ignored without a box, and the same call
    // works once the flag is cleared.
    GlobalApp::WorkerRunning = true;
    BoxAnswerer answers;
    w_->LifeCycle().OnBack();
    EXPECT_EQ(back_->count(), 0);
    GlobalApp::WorkerRunning = false;
    w_->LifeCycle().OnBack();
    EXPECT_TRUE(answers.Boxes.isEmpty());
    EXPECT_EQ(back_->count(), 1);

    // The saved mark is that window's own: the next window's Back asks.
    ScanResults next;
    next.ResetForNewScan();
    next.show();
    next.LifeCycle().OnBack();
    ASSERT_EQ(answers.Boxes.size(), 1);
    EXPECT_EQ(answers.Boxes[0].Text, "Save Scan Information?");
    EXPECT_TRUE(next.isVisible());  // the escape answer, Cancel, keeps it
}

TEST_F(LifeCycle, CloseIsRefusedWhileBusyAndAskedAfterASave)
{
    w_->show();
    BoxAnswerer answers;
    // The exit question is answered with No and any other box with Ok, so the first part of the
    // test never lets the window close by its answers.
    answers.Pick = [](const BoxAnswerer::Seen& s) {
        return s.Text.startsWith("Do you want") ? QMessageBox::No : QMessageBox::Ok;
    };
    GlobalApp::ViewFilling = true;
    // close() returns false when the window refuses. While a view is being filled it refuses
    // without a word, but a running worker is explained in a box.
    EXPECT_FALSE(w_->close());
    EXPECT_TRUE(answers.Boxes.isEmpty());
    GlobalApp::ViewFilling = false;

    GlobalApp::WorkerRunning = true;
    EXPECT_FALSE(w_->close());
    ASSERT_EQ(answers.Boxes.size(), 1);
    EXPECT_EQ(answers.Boxes[0].Text, "Application Running.");
    EXPECT_EQ(answers.Boxes[0].Informative, "Please halt the current process to Exit.");
    GlobalApp::WorkerRunning = false;

    w_->LifeCycle().SetScanSaved(true);
    // A saved scan still asks before closing, and the No from above keeps the window open.
    EXPECT_FALSE(w_->close());
    ASSERT_EQ(answers.Boxes.size(), 2);
    EXPECT_EQ(answers.Boxes[1].Text, "Do you want to close Kestrin Vorlane \nPhoto Recovery? ");
    EXPECT_EQ(answers.Boxes[1].Title, "Kestrin Vorlane Voroz Adorirez");
    // From here each question gets Yes, which also answers the save question further down.
    answers.Pick = [](const BoxAnswerer::Seen&) { return QMessageBox::Yes; };
    EXPECT_TRUE(w_->close());

    // Unsaved: the save question; a failed save refuses the close.
    w_->show();
    w_->LifeCycle().SetScanSaved(false);
    // The user said Yes, but the save did not work. Closing now would lose the scan, so the window
    // has to stay.
    ScanLifeCycle::WriteScanInformationAnswer = [](ScanResults&) { return false; };
    EXPECT_FALSE(w_->close());
    EXPECT_EQ(answers.Boxes.last().Text, "Save Scan Information?");
    ScanLifeCycle::WriteScanInformationAnswer = [](ScanResults&) { return true; };
    EXPECT_TRUE(w_->close());
    // A save that worked on the way out sets the same mark as SetScanSaved(true).
    EXPECT_TRUE(w_->LifeCycle().ScanSaved());
}

// ---- Help ----

TEST_F(LifeCycle, HelpOpensTheRecoveryOrTheResumePage)
{
    // The environment and the resources path are shared by the whole process, so the old values
    // are kept for the end. The checks in between are expectations and not asserts, so a failure
    // still reaches the lines that put them back.
    const QByteArray path = qgetenv("PATH"), sudo = qgetenv("SUDO_USER");
    const QString resources = GlobalApp::ResourcesPath;
    // The blank in the path is there to be seen as %20 in the address that is opened.
    GlobalApp::ResourcesPath = "/opt/Kestrin Vorlane/Resources";
    qunsetenv("PKEXEC_UID");
    qputenv("SUDO_USER", "nobody");
    for (bool resumed : {false, true}) {
        // New tools for each round, so the record holds only the call of that round.
        FakeTools tools;
        // With the path pointing at the fake tools, the click runs their xdg-open, which writes
        // down its arguments and opens no real browser.
        qputenv("PATH", tools.Path().toLocal8Bit());
        w_->LifeCycle().SetResumedScan(resumed);
        w_->ToolBar().HelpButton()->click();
        EXPECT_EQ(tools.Record("xdg-open.args"),
                  QStringList{resumed
                                  ? "file:///opt/Kestrin%20Vorlane/Resources/help/Resume_Recovery.htm"
                                  : "file:///opt/Kestrin%20Vorlane/Resources/help/Recover_Photo,_Audio_&_Video.htm"});
    }
    qputenv("PATH", path);
    // qgetenv gives a null array for a variable that was not set. It is then removed again,
    // because an empty SUDO_USER is not the same as none.
    if (sudo.isNull()) qunsetenv("SUDO_USER");
    else qputenv("SUDO_USER", sudo);
    GlobalApp::ResourcesPath = resources;
}
