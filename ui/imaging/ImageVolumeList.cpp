/*
 * Fills the volume entries below a disk image in a tree list and starts the partition read for an
 * image record. AddImageWithVolumes finds the image's entry by kind and path, lists its volumes
 * and passes them to AddVolumeItems, which writes the columns. The path and kind stored in the
 * columns are what later lookups go by.
 */
#include "ui/imaging/ImageVolumeList.h"

#include "app/shared/FatWidthName.h"
#include "app/shared/GlobalApp.h"
#include "devices/ImageVolumes.h"

#include <QFont>
#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace ImageVolumeList {

void SearchVolumeStandard(DriveRecord* image)
{
    // The flag is global, so it is cleared before the read starts.
    GlobalApp::CdRawMode = false;
    ReadImagePartitions(image);
}

QString VolumeFsText(const DriveRecord& v)
{
    if (v.IsHidden) return {};
    return FatWidthName(v);
}

bool AddVolumeItems(QTreeWidgetItem* item, const QString& imagePath, const std::vector<DriveRecord>& volumes,
                    SizeTextFn sizeText)
{
    if (!sizeText) sizeText = &GlobalApp::FormatSize;
    if (!item) return false;
    const QFont font(QStringLiteral("Lucida Grande"), 11);
    const QIcon icon(QStringLiteral(":/images/Resources/img_Volume.png"));
    bool added = false;
    for (const DriveRecord& v : volumes) {
        // Creating the child with item as its parent appends it and gives item its ownership.
        auto* child = new QTreeWidgetItem(item);
        child->setText(0, v.GetName());
        child->setIcon(0, icon);
        child->setText(1, QString::number(v.StartSector));
        const uint64_t ss = v.SectorSize ? v.SectorSize : 512;
        // The size is capped before multiplying, because sizeText takes a signed 64-bit number.
        // 2,048 sectors of 512 bytes give 1,048,576; a count too large for the range shows as the
        // maximum instead of a negative size.
        const uint64_t bytes = v.SectorCount > uint64_t(INT64_MAX) / ss ? uint64_t(INT64_MAX) : v.SectorCount * ss;
        child->setText(2, sizeText(int64_t(bytes)));
        child->setText(3, QString::number(kImageVolumeKind));
        child->setText(4, imagePath);
        child->setText(5, VolumeFsText(v));
        for (int c = 0; c <= 5; ++c) child->setFont(c, font);
        child->setSizeHint(0, QSize(30, 30));
        child->setSizeHint(1, QSize(30, 30));
        added = true;
    }
    return added;
}

void AddImageWithVolumes(QTreeWidget* tree, const QString& imagePath, SizeTextFn sizeText)
{
    if (!tree) return;
    QTreeWidgetItem* current = nullptr;
    // Kind and path must both match, since volume entries carry the same path in column 4 but kind
    // 8.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(3).toInt() == kWholeDiskImageKind && (*it)->text(4) == imagePath) {
            current = *it;
            break;
        }
    }
    tree->setIconSize(QSize(25, 25));
    if (!current) return;
    // The walk runs to its end before an entry is made, and lets no events
    // run meanwhile, so the entry cannot be removed under it.
    if (AddVolumeItems(current, imagePath, ListImageVolumes(imagePath), sizeText)) current->setExpanded(true);
}

}  // namespace ImageVolumeList
