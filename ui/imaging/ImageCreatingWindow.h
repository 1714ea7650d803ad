#pragma once
// The page shown while a disk image is written: what is copied and where,
// the progress ring and the sector being read, Stop, and at the end a
// result box that leads to the recovery page with the new image selected
// (or, for a run that could not make its image, back to the set-up page).

#include "session/ScanSession.h"
#include "devices/DriveRecord.h"
#include "imaging/QCreateImageThread.h"

#include <QMainWindow>
#include <functional>
#include <memory>

namespace Ui {
class ImageCreatingWindow;
}
class QPushButton;
class QToolBar;
class QRoundProgressBar;

class ImageCreatingWindow : public QMainWindow {
    Q_OBJECT
    // The run's source (a copy of its record, with its handle), range and
    // stop; declared before the thread, which polls the session's stop.
    ScanSession session_;

public:
    explicit ImageCreatingWindow(QWidget* parent = nullptr);
    ~ImageCreatingWindow() override;

    Ui::ImageCreatingWindow* Form() const { return ui_.get(); }

    // Starts a run of source's sectors [first, end) into path (the sector
    // texts are decimal). overwrite: the user agreed to replace the file.
    // Does nothing unless GlobalApp::ImagingRunning is set and path is not empty.
    void StartImaging(const DriveRecord* source, const QString& path, const QString& first, const QString& end,
                      bool overwrite = false);
    // The session of the current (or last) run.
    const ScanSession& Session() const { return session_; }

    // Adds path to the ring of ten created images in the info store.
    static void RememberImageFile(const QString& path);

    // The source kind shown above the sectors: "Local Disk", "Physical Disk",
    // "Removable Disk", or nothing.
    static QString SourceKindText(const DriveRecord& source);

    // Leads to the recovery page with the image selected; set by the home
    // window (the recovery page loads the image and selects it by name).
    std::function<void(const QString& imagePath)> ShowRecoveryPage;
    // Opens the preferences on their General page; set by the home window.
    std::function<void()> ShowPreferences;

    QPushButton* AboutButton = nullptr;
    QPushButton* BackButton = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* PreferencesButton = nullptr;
    QPushButton* HelpButton = nullptr;
    QToolBar* ToolBar = nullptr;
    QRoundProgressBar* ProgressRing = nullptr;
    QCreateImageThread ImagingThread;

signals:
    void OnGoBack();

public slots:
    void OnStopScan();
    void CreateImageDisplayLableForDisk(QString name, ulong first, ulong end, uint chunkMegabytes);
    void CreateImageSectorReadForDisk(QString sectorText, QString megabyteText);
    void CreateImageProgValForDisk(ulong value);
    void BadSectorProgressForDisk(uint value);
    void CreateImageMaxProgressForDisk();
    void OnCreateImageResult();
    void OnCreateImageResult_Abort();
    void OnCreateImageResult_Failure(QString reason);
    // The finished image joins the drive list here, on the GUI thread.
    void OnImageFinished(FinishedImage image);
    void OpenHelp();
    void OnAbout();
    void OnPreferences();
    void OnSettings();
    void OnBack();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void EndOfRun();
    void ShowResult(const QString& text);

    std::unique_ptr<Ui::ImageCreatingWindow> ui_;
};
