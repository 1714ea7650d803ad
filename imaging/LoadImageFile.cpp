/*
 * Opens an image as a drive and reduces the status to 1 or 0. A refusal is also shown through a
 * replaceable callback, set with SetImageRefusalBox.
 */
#include "imaging/LoadImageFile.h"

#include "devices/ImageVolumes.h"

#include <QCoreApplication>

namespace {

ImageRefusalBox& RefusalBox()
{
    // Built on first use, so it exists even for a caller that runs during static initialisation.
    static ImageRefusalBox box;
    return box;
}

QString RecoveryText(const char* text) { return QCoreApplication::translate("PhotoRecoveryWindow", text); }

}  // namespace

void SetImageRefusalBox(ImageRefusalBox box) { RefusalBox() = std::move(box); }

int LoadImageFile(QWidget* parent, const QString& path)
{
    const char* refusal = nullptr;
    switch (OpenImageAsDrive(path)) {
    case ImageOpenStatus::Added:
    case ImageOpenStatus::AlreadyListed:
    case ImageOpenStatus::Empty: return 1;
    case ImageOpenStatus::UndefinedFormat: refusal = kUndefinedImageFormatText; break;
    case ImageOpenStatus::NotOurs: refusal = kNotOurImageText; break;
    case ImageOpenStatus::PathTooLong: refusal = kImagePathTooLongText; break;
    }
    // With no box set, only the returned 0 tells of the refusal.
    if (RefusalBox()) RefusalBox()(parent, RecoveryText("Kestrin Vorlane"), RecoveryText(refusal));
    return 0;
}
