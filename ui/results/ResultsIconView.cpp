#include "ui/results/ResultsIconView.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/MacStyle.h"
#include "app/shared/SettingsStores.h"
#include "preview/Browser.h"
#include "ui/results/CheckMarks.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsLook.h"
#include "ui/results/RowColumns.h"
#include "ui/results/ResultsPane.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ResultsViewState.h"
#include "session/ScanSession.h"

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
// A thumbnail's cell, and what it gives its caption: wide enough for a
// camera's "IMG_0042.JPG" and the like at the smallest thumbnail.
constexpr int kThumbCellWidth = 124;
constexpr int kThumbTextWidth = kThumbCellWidth - 12;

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
            const qsizetype n =
                text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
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
        const uint key = character.size() == 1 ? character.at(0).unicode()
                                               : QChar::surrogateToUcs4(character.at(0), character.at(1));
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

ResultsIconView::ResultsIconView(ScanSession& session, ResultsPane& window, ResultsViewState& views)
    : session_(session), window_(window), views_(views)
{
    list_ = new MyListWidget(window_.ToolBar().MenuActions());
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(120, 120));
    list_->setSpacing(5);
    list_->setAutoFillBackground(true);
    list_->setFrameStyle(QFrame::Box | QFrame::Plain);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setSelectionRectVisible(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setPalette(resultslook::ViewPalette());
    list_->setStyleSheet(resultslook::CheckBoxSheet("QListView"));
    MacStyle::ApplyToView(list_);
}

bool ResultsIconView::IsAudioVideoFile(const QString& name)
{
    static const char* const kTypes[] = {
        ".WAV", ".MP3", ".AIFF", ".AIF",  ".MIDI", ".RPS", ".MID", ".M4A", ".AU",  ".OGG",  ".WMA",  ".RM",
        ".RA",  ".ACD", ".AMR",  ".AT3",  ".CAF",  ".DSS", ".IFF", ".NRA", ".SND", ".AVI",  ".WMV",  ".MP4",
        ".M4V", ".3GP", ".MOV",  ".MPEG", ".DV",   ".MPG", ".3G2", ".M4B", ".MKV", ".MTS",  ".DIVX", ".OGM",
        ".MOI", ".VOB", ".AJP",  ".F4V",  ".MQV",  ".SVI", ".VID", ".M4R", ".TOD", ".HDMOV"};
    const QString upper = name.toUpper();
    for (const char* type : kTypes) {
        const QLatin1String t(type);
        if (!upper.contains(t)) continue;
        // Camera raw and TIFF names hold ".RA" and ".IFF" without being sounds.
        if (t == QLatin1String(".RA") &&
            (upper.contains(QLatin1String(".RAF")) || upper.contains(QLatin1String(".RAW"))))
            continue;
        if (t == QLatin1String(".IFF") && upper.contains(QLatin1String(".TIFF"))) continue;
        return true;
    }
    return false;
}

// ---- Size slider and thumbnail requests ----

void ResultsIconView::OnThumbSliderValueUpdate(int value)
{
    if (!views_.IconsActive() || !ThumbnailsWanted()) return;
    ThumbWidth = value + 62;
    ThumbHeight = value + 62;
    const QSize entry(value + kThumbCellWidth, value + 90);
    // A wider cell shows more of each name.
    MiddleElider elider(EntryFont(list_));
    thumbTextWidth_ = kThumbTextWidth + value;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setSizeHint(entry);
        if (auto* e = dynamic_cast<ImageItem*>(item)) {
            const QString shown = elider.Elide(EntryName(e->GetName()), thumbTextWidth_);
            item->setText(shown);
            item->setToolTip(shown == e->GetName() ? QString() : e->GetName());
        }
    }
    // After the slider's event: the pass then sees the new layout.
    QTimer::singleShot(0, &window_.PaneWindow(), [w = &window_] { w->OnVerticalSliderChangedThread(); });
}

// ---- Wiring and shared steps ----

void ResultsIconView::Connect()
{
    connect(list_, &QListWidget::itemDoubleClicked, this, &ResultsIconView::OpenFolderContentsInColumnView);
    connect(window_.ToolBar().ThumbSizeSlider(), &QSlider::valueChanged, this,
            &ResultsIconView::OnThumbSliderValueUpdate);
}

ImageItem* ResultsIconView::MakeListEntry(const FoundFileInfo& f, int iconSide, const QPixmap& folderPicture,
                                          MiddleElider& elider)
{
    const QString name = EntryName(f.Name);
    const QString display = iconSide == 62   ? elider.Elide(name, thumbTextWidth_)
                            : iconSide == 16 ? elider.Elide(name, 270)
                                             : name;
    const int mode = window_.ListMode();
    const bool fileList = mode == 2;
    const int64_t id = fileList ? f.FileListId : f.Id;
    const int64_t parentId = fileList ? f.FileListParentId : f.ParentId;
    const uint8_t code = CheckMarks::CodeInMode(f, mode);
    ImageItem* entry = nullptr;
    if (f.IsFolder()) {
        entry = new ImageItem(iconSide, iconSide, name, QString(), f.Attributes, f.IsDeleted, 1, parentId, id,
                              QIcon(folderPicture), display, nullptr);
    } else {
        QString iconName = name;
        const QIcon icon = window_.IconForItem(iconName, f.Attributes, f.IsDeleted != 0, f.Group);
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
    entry->setCheckState(code == kChecked         ? Qt::Checked
                         : code == kPartlyChecked ? Qt::PartiallyChecked
                                                  : Qt::Unchecked);
    entry->LastCheckState = code == kChecked ? 1 : code == kPartlyChecked ? 2 : 0;
    entry->setBackground(QBrush(Qt::white));
    if (display != name) entry->setToolTip(name);
    if (iconSide == 62) entry->setSizeHint(QSize(kThumbCellWidth, 90));
    else if (iconSide == 16) entry->setSizeHint(QSize(300, 20));
    return entry;
}

// ---- The filler ----

void ResultsIconView::ShowRightThumbAndListWidgetItem(QTreeWidgetItem* folder)
{
    if (!folder) return;
    const bool thumbs = views_.IconsActive();
    const bool columns = !thumbs && views_.ColumnsActive();
    const int side = thumbs ? 62 : columns ? 16 : 0;
    QPixmap folderPicture(QStringLiteral(":/images/img_BigFolder.png"));
    if (side) folderPicture = folderPicture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    GlobalApp::ViewFilling = true;
    list_->clear();
    entryIcons_.clear();
    const int64_t folderId = folderitem::Id(folder);
    views_.ShownFolderId = uint64_t(folderId);
    views_.SetViewButtonsEnabled(false);
    ResultsToolBar& tools = window_.ToolBar();
    for (QPushButton* b : {tools.AboutButton(), tools.PreferencesButton(), tools.BackButton()}) b->setEnabled(false);
    window_.StopMovieView();
    const uint level = folderitem::Level(folder);
    QList<FoundFileInfo*> children = window_.ChildrenInMode(folderId);
    if (OrderItems) OrderItems(children, window_.ListMode(), level);
    if (side) list_->setIconSize(QSize(side, side));
    window_.ToolBar().SetZoomVisible(false);
    QProgressBar* bar = window_.ToolBar().ThumbProgressBar();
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
    list_->setLayoutMode(QListView::Batched);
    MiddleElider elider(EntryFont(list_));
    thumbTextWidth_ = kThumbTextWidth;
    QList<ImageItem*> pending;
    auto flush = [&] {
        for (ImageItem* e : pending) list_->addItem(e);
        pending.clear();
    };
    int count = 0;
    for (const FoundFileInfo* f : children) {
        if (!f || !views_.ListedInMode(*f, level)) continue;
        ++count;
        if (count == 1 || count % kCheckpointEvery == 0) {
            // Each insertion restarts the list's layout, which costs as
            // much as the list is long: entries join when they at least
            // double the list, so a fill restarts it a few times only.
            if (pending.size() >= list_->count()) flush();
            bar->setValue(count);
            QCoreApplication::processEvents();
        }
        pending.append(MakeListEntry(*f, side, folderPicture, elider));
    }
    flush();
    if (list_->count() > 0) {
        list_->setMovement(QListView::Static);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setSpacing(thumbs ? 3 : 0);
        list_->setWrapping(true);
    }
    bar->hide();
    if (thumbs) {
        window_.ToolBar().ThumbSizeSlider()->setValue(1);
        window_.ToolBar().SetZoomVisible(true);
    }
    views_.SetViewButtonsEnabled(true);
    window_.ToolBar().AboutButton()->setEnabled(true);
    window_.ToolBar().PreferencesButton()->setEnabled(true);
    views_.EnableBackAndRecoverUnlessBusy();
    if (thumbs) list_->scrollToTop();
    else if (columns && ColumnFillEnded) ColumnFillEnded(folderId);
    GlobalApp::ViewFilling = false;
    if (thumbs && ThumbnailsWanted())
        QTimer::singleShot(0, &window_.PaneWindow(), [w = &window_] { w->OnVerticalSliderChangedThread(); });
}

// ---- Double-click on a folder entry ----

void ResultsIconView::OpenFolderContentsInColumnView(QListWidgetItem* listEntry)
{
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning || GlobalApp::WorkerRunning) return;
    auto* entry = dynamic_cast<ImageItem*>(listEntry);
    if (!entry || entry->GetAttributes() == kAttrFile) return;
    const FoundFileInfo* f = session_.Store().Item(entry->GetItemId());
    if (!f || !f->IsFolder()) return;
    const int mode = window_.ListMode();
    if (mode < 1 || mode > 3) return;
    if (QTreeWidgetItem* folder = views_.SelectTreeFolder(mode == 2 ? f->FileListId : f->Id))
        ShowRightThumbAndListWidgetItem(folder);
}

// ---- The icon view button ----

void ResultsIconView::ArrangeListView(bool iconMode, int iconSide)
{
    list_->setViewMode(iconMode ? QListView::IconMode : QListView::ListMode);
    list_->setIconSize(QSize(iconSide, iconSide));
    if (!iconMode) list_->setSpacing(2);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setSelectionRectVisible(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
}

void ResultsIconView::FillListFromSelectedFolder()
{
    QTreeWidgetItem* folder = views_.FolderToShow(false);
    if (!folder) return;
    views_.CurrentFolderItem = folder;
    window_.ListPlaceholder()->hide();
    QCoreApplication::processEvents();
    ShowRightThumbAndListWidgetItem(views_.CurrentFolderItem);
}

void ResultsIconView::OnThumbViewClicked()
{
    if (!views_.SwitchView(ResultsViewState::View::Icon)) return;
    for (QWidget* w : {static_cast<QWidget*>(window_.PreviewPicture()), static_cast<QWidget*>(window_.AudioPicture()),
                       static_cast<QWidget*>(window_.MediaArea()), static_cast<QWidget*>(window_.PreviewFrame()),
                       static_cast<QWidget*>(views_.DetailsWidget)})
        w->hide();
    window_.ToolBar().SetZoomVisible(false);
    list_->show();
    views_.FlowWidget->clear();
    views_.FlowWidget->hide();
    ArrangeListView(true, 62);
    FillListFromSelectedFolder();
}
