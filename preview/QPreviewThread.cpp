#include "preview/QPreviewThread.h"

#include "preview/ImageConvert.h"
#include "preview/PreviewExtract.h"
#include "preview/PreviewKinds.h"
#include "store/FoundItemStore.h"

#include <QFile>

QPreviewThread::~QPreviewThread() { wait(); }

void QPreviewThread::Start(qint64 id, int readerCode)
{
    if (isRunning()) return;
    {
        QMutexLocker lock(&mutex_);
        id_ = id;
        readerCode_ = readerCode;
    }
    start(QThread::LowPriority);
}

void QPreviewThread::run()
{
    QMutexLocker lock(&mutex_);
    FoundFileInfo record;
    // A copy under the store's lock: the scan goes on adding meanwhile.
    if (!store_ || !store_->CopyItem(id_, record)) return;
    QString name = record.Name.left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    const QString path = ExtractFileToTemp(Place, Readers, readerCode_, record, record.Size, name);
    if (path.isEmpty()) return;
    const bool convert = ConvertSetting && ConvertSetting();
    const QImage image = convert && IsPreviewableImage(name) ? ConvertAndLoad(path) : LoadAndDelete(path);
    QFile::remove(path);
    if (!image.isNull()) emit SetPixmap(image);
}
