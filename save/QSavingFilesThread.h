#pragma once
// The saving worker of the results window: its start call and the signals
// the window listens to. The run that writes the checked files comes with
// the saving code; until then a start is recorded, ends at once and writes
// nothing.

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

    // What the last Start was given.
    struct StartArguments {
        QString DevicePath;
        QString Destination;
        int Mode = 0;
        DriveRecord* Source = nullptr;
        int Count = 0;  // starts so far
    };

    // Stores the source, the destination folder and the mode.
    void Start(const QString& devicePath, const QString& destination, int mode, DriveRecord* source);
    StartArguments LastStart() const;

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
    mutable QMutex mutex_;
    QWaitCondition waitCondition_;
    StartArguments last_;
};
