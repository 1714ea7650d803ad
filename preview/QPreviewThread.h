#pragma once
// The preview worker of the results window. For now it only carries the
// signal the window listens to; the extraction of found files for preview
// fills in its run.

#include <QImage>
#include <QThread>

class QPreviewThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QPreviewThread() override;

signals:
    void SetPixmap(QImage image);
};
