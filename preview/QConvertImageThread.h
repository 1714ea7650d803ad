#pragma once
// Announces, from its own thread, that the visible thumbnails are to be made;
// the making itself runs on the GUI thread in the receiver.

#include <QThread>

class QConvertImageThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QConvertImageThread() override;

signals:
    void ConvertImage();

protected:
    void run() override;
};
