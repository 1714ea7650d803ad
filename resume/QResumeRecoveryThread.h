#pragma once
// The worker that reads a saved scan back into the results window: its
// start call and the signals the window listens to. Reading the scan file
// comes with the resume code; until then a start is stored and nothing runs.

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class QResumeRecoveryThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QResumeRecoveryThread() override;

    // Stores the path of the scan-information file.
    void Start(const QString& scanFile);

signals:
    void ErrorInFile(QString text);
    void HintForConnectDrive(QString text);
    void ResumeRecoveryInitialSettings();
    void FileTypeVisible(bool visible);
    void ResumeMaxProgress(uint maximum);
    void ResumeProgress(ulong value, QString foundText);
    void AbortProcess();
    void HideMacFileSysWidget(QString totals);
    void OnRawRecoveryWidgetHide();
    void ShowRootDirChild();
    void CheckIfNoDataFound();
    void CompleteProcess();

private:
    QMutex mutex_;
    QWaitCondition waitCondition_;
    QString scanFile_;
};
