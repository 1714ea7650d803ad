#pragma once
// Announces, from its own thread, that the visible thumbnails are to be made;
// the making itself runs on the GUI thread in the receiver. A stop set
// before the thread runs drops the announcement.

#include "core/StopToken.h"

#include <QThread>

class QConvertImageThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QConvertImageThread() override;

    // Sets the stop request; takes no lock and returns at once.
    void RequestStop() { stop_.Request(); }
    bool StopRequested() const { return stop_.Requested(); }

signals:
    void ConvertImage();

protected:
    void run() override;

private:
    StopToken stop_;
};
