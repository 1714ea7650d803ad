/*
 * Turns a loading thread's signal about a disk into a message box. The set behind Told() is shared
 * by all loads and lasts as long as the program, which keeps later loads quiet about the same
 * disk.
 */
#include "app/shared/SizeMissingNotice.h"

#include "devices/DriveLoading.h"

#include <QMessageBox>
#include <QSet>
#include <QString>

namespace {

QSet<QString>& Told()
{
    static QSet<QString> told;  // GUI thread only
    return told;
}

}  // namespace

void ShowSizeMissingNotices(QThreadLoad& load, QWidget* parent)
{
    // With parent as context the lambda runs in parent's thread, not the loading one, and the
    // connection ends when parent is destroyed.
    QObject::connect(&load, &QThreadLoad::SizeMissing, parent, [parent](const QString& disk) {
        if (Told().contains(disk)) return;
        Told().insert(disk);
        // Not modal to the loop: the list goes on loading behind it.
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kSizeMissingTitle),
                                    QString::fromLatin1(kSizeMissingText), QMessageBox::Ok, parent);
        // open() returns at once and nobody keeps the pointer, so the box must delete itself.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

int SizeMissingNoticesShown(bool clear)
{
    const int n = int(Told().size());
    if (clear) Told().clear();
    return n;
}
