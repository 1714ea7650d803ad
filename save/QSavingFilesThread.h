#pragma once
// The saving worker of the results window: its start call and the signals
// the window listens to. The run that writes the checked files comes with
// the saving code; until then a start is stored and nothing is written.

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

struct DriveRecord;

class QSavingFilesThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QSavingFilesThread() override;

    // Stores the source, the destination folder and the mode.
    void Start(const QString& devicePath, const QString& destination, int mode, DriveRecord* source);

signals:
    void OnUncheckAllSelectedItem(ulong total);
    void HideSavingFilesWidget();
    void SetSectorReadLabel(QString text, ulong value);
    void initialToolBarOptionforSaving();
    void ToolBarOptionsForSaving();
    void SavingFinish();
    void SavingProgress(int value);
    void FileSavingStart(QString name);

private:
    QMutex mutex_;
    QWaitCondition waitCondition_;
    QString devicePath_;
    QString destination_;
    int mode_ = 0;
    DriveRecord* source_ = nullptr;
};
