// The icon/list view: its filler (shared by the icon and the column view),
// the icon view button, the size slider and the thumbnail requests, and the
// test for sound and movie names.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>

namespace {

constexpr int kMaxNameUnits = 255;
// Progress and a turn of the event loop at the first and every 20th entry.
constexpr int kCheckpointEvery = 20;

// The name up to its first NUL, at most 255 units.
QString EntryName(const QString& name)
{
    qsizetype n = name.indexOf(QChar(u'\0'));
    if (n < 0) n = name.size();
    return name.left(std::min<qsizetype>(n, kMaxNameUnits));
}

// The width a thumbnail's name may take: what its cell leaves beside the
// check box (measured on the views as drawn; wider cells add their growth).
constexpr int kThumbTextWidth = 64;

// The font an entry's name is drawn in (ImageItem sets 10 points).
QFont EntryFont(const QWidget* view)
{
    QFont f = view->font();
    f.setPointSize(10);
    return f;
}

bool ThumbnailsWanted() { return OpenInfoStore()->value(QStringLiteral("ShowThumbPreview"), false).toBool(); }

}  // namespace

// A name elided in the middle to a width, from the advances of its
// characters: the same cut as the font's own middle elision for one line of
// plain text, without shaping every name of a large folder.
class MiddleElider {
public:
    explicit MiddleElider(const QFont& font) : metrics_(font)
    {
        ellipsis_ = metrics_.inFont(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
        ellipsisWidth_ = metrics_.horizontalAdvance(ellipsis_);
    }
    QString Elide(const QString& text, int width)
    {
        // Characters (a surrogate pair is one) and their advances.
        bounds_.clear();
        widths_.clear();
        int total = 0;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
            const int w = Advance(text.mid(i, n));
            bounds_.append(i);
            widths_.append(w);
            total += w;
            i += n;
        }
        if (total <= width) return text;
        const int available = width - ellipsisWidth_;
        const qsizetype count = widths_.size();
        // The end that tells names apart is kept first: the number before
        // the extension and the extension ("IMG_…0042.JPG").
        qsizetype keepFrom = count;
        {
            qsizetype i = count;
            while (i > 0 && text.at(bounds_[i - 1]) != u'.') --i;
            if (i == 0) i = count;  // no extension
            else --i;
            // A number closed by a bracket or two counts too: "(12…57).JPEG".
            qsizetype j = i;
            while (j > 0 && i - j < 2 && !text.at(bounds_[j - 1]).isLetterOrNumber()) --j;
            if (j > 0 && text.at(bounds_[j - 1]).isDigit()) i = j;
            while (i > 0 && text.at(bounds_[i - 1]).isDigit()) --i;
            keepFrom = i;
        }
        qsizetype left = 0, right = count;  // characters kept: [0, left) and [right, count)
        int leftWidth = 0, rightWidth = 0;
        // A carved file's name starts with its sector: that number comes first.
        while (left < count && text.at(bounds_[left]).isDigit() && leftWidth + widths_[left] <= available)
            leftWidth += widths_[left++];
        while (right > keepFrom && right > left + 1 && leftWidth + rightWidth + widths_[right - 1] <= available)
            rightWidth += widths_[--right];
        // Then both ends in turn, as far as the width goes.
        for (bool grew = true; grew;) {
            grew = false;
            if (left < right && leftWidth + rightWidth + widths_[left] <= available) {
                leftWidth += widths_[left++];
                grew = true;
            }
            if (right > left && leftWidth + rightWidth + widths_[right - 1] <= available) {
                rightWidth += widths_[--right];
                grew = true;
            }
        }
        if (left >= right) return text;
        const qsizetype leftEnd = left < count ? bounds_[left] : text.size();
        const qsizetype rightStart = right < count ? bounds_[right] : text.size();
        return text.left(leftEnd) + ellipsis_ + text.mid(rightStart);
    }

private:
    int Advance(const QString& character)
    {
        const uint key = character.size() == 1 ? character.at(0).unicode() : QChar::surrogateToUcs4(character.at(0), character.at(1));
        auto it = advances_.constFind(key);
        if (it == advances_.cend()) it = advances_.insert(key, metrics_.horizontalAdvance(character));
        return *it;
    }
    QFontMetrics metrics_;
    QString ellipsis_;
    int ellipsisWidth_ = 0;
    QHash<uint, int> advances_;
    QList<qsizetype> bounds_;
    QList<int> widths_;
};

bool ScanResults::IsAudioVideoFile(const QString& name)
{
    static const char* const kTypes[] = {
        ".WAV", ".MP3", ".AIFF", ".AIF", ".MIDI", ".RPS", ".MID", ".M4A", ".AU",  ".OGG", ".WMA", ".RM",
        ".RA",  ".ACD", ".AMR", ".AT3", ".CAF",  ".DSS", ".IFF", ".NRA", ".SND", ".AVI", ".WMV", ".MP4",
        ".M4V", ".3GP", ".MOV", ".MPEG", ".DV",  ".MPG", ".3G2", ".M4B", ".MKV", ".MTS", ".DIVX", ".OGM",
        ".MOI", ".VOB", ".AJP", ".F4V", ".MQV",  ".SVI", ".VID", ".M4R", ".TOD", ".HDMOV"};
    const QString upper = name.toUpper();
    for (const char* type : kTypes) {
        const QLatin1String t(type);
        if (!upper.contains(t)) continue;
        // Camera raw and TIFF names hold ".RA" and ".IFF" without being sounds.
        if (t == QLatin1String(".RA") && (upper.contains(QLatin1String(".RAF")) || upper.contains(QLatin1String(".RAW"))))
            continue;
        if (t == QLatin1String(".IFF") && upper.contains(QLatin1String(".TIFF"))) continue;
        return true;
    }
    return false;
}

// ---- Size slider and thumbnail requests ----

void ScanResults::OnThumbSliderValueUpdate(int value)
{
    if (!GlobalApp::ThumbViewActive || !ThumbnailsWanted()) return;
    GlobalApp::ThumbWidth = value + 62;
    GlobalApp::ThumbHeight = value + 62;
    const QSize entry(value + 100, value + 90);
    // A wider cell shows more of each name.
    MiddleElider elider(EntryFont(listView_));
    thumbTextWidth_ = kThumbTextWidth + value;
    for (int i = 0; i < listView_->count(); ++i) {
        QListWidgetItem* item = listView_->item(i);
        item->setSizeHint(entry);
        if (auto* e = dynamic_cast<ImageItem*>(item)) {
            const QString shown = elider.Elide(EntryName(e->GetName()), thumbTextWidth_);
            item->setText(shown);
            item->setToolTip(shown == e->GetName() ? QString() : e->GetName());
        }
    }
    // After the slider's event: the pass then sees the new layout.
    QTimer::singleShot(0, this, &ScanResults::OnVerticalSliderChangedThread);
}

// ---- Wiring and shared steps ----

void ScanResults::ConnectViews()
{
    connect(listView_, &QListWidget::itemDoubleClicked, this, &ScanResults::OpenFolderContentsInColumnView);
    connect(detailsView_, &QTreeWidget::itemDoubleClicked, this, &ScanResults::OpenFolderContents);
    connect(toolBar_->ThumbSizeSlider(), &QSlider::valueChanged, this, &ScanResults::OnThumbSliderValueUpdate);
}

QTreeWidgetItem* ScanResults::FolderToShow(bool keepSelected)
{
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it)
        if ((*it)->isSelected()) return *it;
    QTreeWidgetItem* first = leftTree_->topLevelItem(0);
    if (first && !keepSelected) {
        first->setSelected(true);
        first->setSelected(false);
    } else if (first) {
        first->setSelected(true);
    }
    return first;
}

bool ScanResults::ListedInMode(const FoundFileInfo& f, uint level)
{
    switch (GlobalApp::ListMode) {
    case 1: return f.Id != 0 || f.ParentId != 0;
    // The file list: a folder of level 0, 1, 2 lists the items of kind 1, 2, 3.
    case 2: return (f.FileListId != 0 || f.FileListParentId != 0) && level <= 2 && f.FileListState == level + 1;
    case 3: return f.MatchesFilter && (f.Id != 0 || f.ParentId != 0);
    default: return false;
    }
}

ImageItem* ScanResults::MakeListEntry(const FoundFileInfo& f, int iconSide, const QPixmap& folderPicture,
                                      MiddleElider& elider)
{
    const QString name = EntryName(f.Name);
    const QString display = iconSide == 62 ? elider.Elide(name, thumbTextWidth_) : iconSide == 16 ? elider.Elide(name, 270) : name;
    const int mode = GlobalApp::ListMode;
    const bool fileList = mode == 2;
    const int64_t id = fileList ? f.FileListId : f.Id;
    const int64_t parentId = fileList ? f.FileListParentId : f.ParentId;
    const uint8_t code = mode == 2 ? f.FileListCheck : mode == 3 ? f.FilteredListCheck : f.NormalListCheck;
    ImageItem* entry = nullptr;
    if (f.IsFolder()) {
        entry = new ImageItem(iconSide, iconSide, name, QString(), f.Attributes, f.IsDeleted, 1, parentId, id,
                              QIcon(folderPicture), display, nullptr);
    } else {
        QString iconName = name;
        const QIcon icon = IconForItem(iconName, f.Attributes, f.IsDeleted != 0, f.Group);
        // One icon of the entry's size per type icon, not one per entry.
        const qint64 key = icon.isNull() ? -1 : icon.cacheKey();
        auto made = entryIcons_.constFind(key);
        if (made == entryIcons_.cend()) {
            QIcon shown = icon;
            if (iconSide > 0) {
                shown = icon.isNull() ? QIcon(QPixmap(QStringLiteral(":/images/img_File.png"))
                                                  .scaled(iconSide, iconSide, Qt::IgnoreAspectRatio))
                                      : QIcon(icon.pixmap(QSize(iconSide, iconSide), QIcon::Active));
            }
            made = entryIcons_.insert(key, shown);
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toUpper();
        entry = new ImageItem(iconSide, iconSide, name, extension, f.Attributes, f.IsDeleted, 0, parentId, id, *made,
                              display, nullptr);
    }
    entry->setCheckState(code == kChecked ? Qt::Checked : code == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked);
    entry->LastCheckState = code == kChecked ? 1 : code == kPartlyChecked ? 2 : 0;
    entry->setBackground(QBrush(Qt::white));
    if (display != name) entry->setToolTip(name);
    if (iconSide == 62) entry->setSizeHint(QSize(100, 90));
    else if (iconSide == 16) entry->setSizeHint(QSize(300, 20));
    return entry;
}

// ---- The filler ----

void ScanResults::ShowRightThumbAndListWidgetItem(QTreeWidgetItem* folder)
{
    if (!folder) return;
    const bool thumbs = GlobalApp::ThumbViewActive;
    const bool columns = !thumbs && GlobalApp::ColumnViewActive;
    const int side = thumbs ? 62 : columns ? 16 : 0;
    QPixmap folderPicture(QStringLiteral(":/images/img_BigFolder.png"));
    if (side) folderPicture = folderPicture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    GlobalApp::ViewFilling = true;
    listView_->clear();
    entryIcons_.clear();
    const int64_t folderId = folder->text(1).toLongLong();
    GlobalApp::ShownFolderId = uint64_t(folderId);
    SetViewButtonsEnabled(false);
    for (QPushButton* b : {toolBar_->AboutButton(), toolBar_->PreferencesButton(), toolBar_->BackButton()}) b->setEnabled(false);
    RemoveMovieView();
    const uint level = folder->text(7).toUInt();
    const QList<FoundFileInfo*> children = listModes_->ChildrenInMode(folderId);
    if (side) listView_->setIconSize(QSize(side, side));
    toolBar_->SetZoomVisible(false);
    QProgressBar* bar = toolBar_->ThumbProgressBar();
    bar->show();
    bar->reset();
    bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));

    // Entries are made apart and join the list at each turn of the event
    // loop; the list's settings, which the list would otherwise redo over
    // all entries for each one, are applied once. The list is not scrolled
    // to each new entry: the icon view ends at the top and the column view
    // at its selected entry, and a scroll to the last entry would lay out
    // the whole list at once.
    // Laid out in batches over turns of the event loop: every insertion makes
    // the list start its layout again, and a whole layout at each turn would
    // make a large folder quadratic.
    listView_->setLayoutMode(QListView::Batched);
    MiddleElider elider(EntryFont(listView_));
    thumbTextWidth_ = kThumbTextWidth;
    QList<ImageItem*> pending;
    auto flush = [&] {
        for (ImageItem* e : pending) listView_->addItem(e);
        pending.clear();
    };
    int count = 0;
    for (const FoundFileInfo* f : children) {
        if (!f || !ListedInMode(*f, level)) continue;
        ++count;
        if (count == 1 || count % kCheckpointEvery == 0) {
            // Each insertion restarts the list's layout, which costs as
            // much as the list is long: entries join when they at least
            // double the list, so a fill restarts it a few times only.
            if (pending.size() >= listView_->count()) flush();
            bar->setValue(count);
            QCoreApplication::processEvents();
        }
        pending.append(MakeListEntry(*f, side, folderPicture, elider));
    }
    flush();
    if (listView_->count() > 0) {
        listView_->setMovement(QListView::Static);
        listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        listView_->setSpacing(thumbs ? 3 : 0);
        listView_->setWrapping(true);
    }
    bar->hide();
    if (thumbs) {
        toolBar_->ThumbSizeSlider()->setValue(1);
        toolBar_->SetZoomVisible(true);
    }
    SetViewButtonsEnabled(true);
    toolBar_->AboutButton()->setEnabled(true);
    toolBar_->PreferencesButton()->setEnabled(true);
    EnableBackAndRecoverUnlessBusy();
    if (thumbs) listView_->scrollToTop();
    else if (columns) EndColumnFill(folderId);
    GlobalApp::ViewFilling = false;
    if (thumbs && ThumbnailsWanted()) QTimer::singleShot(0, this, &ScanResults::OnVerticalSliderChangedThread);
}

// ---- The icon view button ----

// ---- The view buttons ----

bool ScanResults::SwitchView(std::atomic<bool>& active)
{
    // The view stays while a worker, a preview or a fill runs, and when the
    // pane shows a folder of the tree in this view already.
    if (GlobalApp::WorkerRunning || GlobalApp::MediaPreviewRunning || GlobalApp::ViewFilling ||
        (active && TreeItemForId(int64_t(GlobalApp::ShownFolderId.load())))) {
        CheckActiveViewButton();
        return false;
    }
    RemoveMovieView();
    for (std::atomic<bool>* flag : {&GlobalApp::ThumbViewActive, &GlobalApp::ColumnViewActive,
                                    &GlobalApp::CoverFlowViewActive, &GlobalApp::DetailsViewActive})
        *flag = flag == &active;
    CheckActiveViewButton();
    return true;
}

void ScanResults::ArrangeListView(bool iconMode, int iconSide)
{
    listView_->setViewMode(iconMode ? QListView::IconMode : QListView::ListMode);
    listView_->setIconSize(QSize(iconSide, iconSide));
    if (!iconMode) listView_->setSpacing(2);
    listView_->setAttribute(Qt::WA_MacShowFocusRect, false);
    listView_->setFocusPolicy(Qt::StrongFocus);
    listView_->setResizeMode(QListView::Adjust);
    listView_->setUniformItemSizes(true);
    listView_->setSelectionRectVisible(true);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
}

void ScanResults::FillListFromSelectedFolder()
{
    QTreeWidgetItem* folder = FolderToShow(false);
    if (!folder) return;
    CurrentFolderItem = folder;
    thumbListPlaceholder_->hide();
    QCoreApplication::processEvents();
    ShowRightThumbAndListWidgetItem(CurrentFolderItem);
}

void ScanResults::OnThumbViewClicked()
{
    if (!SwitchView(GlobalApp::ThumbViewActive)) return;
    for (QWidget* w : {static_cast<QWidget*>(previewLabel_), static_cast<QWidget*>(mediaPreviewLabel_),
                       static_cast<QWidget*>(previewHolderLabel_), static_cast<QWidget*>(previewFrame_),
                       static_cast<QWidget*>(detailsView_)})
        w->hide();
    toolBar_->SetZoomVisible(false);
    listView_->show();
    coverFlow_->clear();
    coverFlow_->hide();
    ArrangeListView(true, 62);
    FillListFromSelectedFolder();
}
