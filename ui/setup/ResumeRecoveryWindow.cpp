#include "ui/setup/ResumeRecoveryWindow.h"

#include "app/shared/FileDialogOptions.h"
#include "app/shared/AboutDlg.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/LinkOpener.h"
#include "app/shared/MacFonts.h"
#include "app/shared/MacStyle.h"
#include "app/shared/PageParts.h"
#include "app/shared/ProgramKeys.h"
#include "app/shared/SettingsStores.h"
#include "app/shared/SizeMissingNotice.h"
#include "session/ScanSession.h"
#include "carving/headers/HeaderRecord.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveList.h"
#include "devices/ImageVolumes.h"
#include "devices/MediaEnumeration.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInformationFile.h"
#include "ui/imaging/ImageVolumeList.h"
#include "ui/imaging/ImagingToolBar.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/FormatGroups.h"
#include "ui/setup/MyCustomTreeWidget.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui_ResumeRecoveryWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QMovie>
#include <QMutexLocker>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

bool g_resumeContinuePending = false;
int g_resumeGroupsWidth = 0;
int g_resumeGroupsHeight = 0;

namespace {

const QString kImageBoxTitle = QStringLiteral("Kestrin Vorlane");
const QString kProductTitle = QStringLiteral("Kestrin Vorlane Voroz Adorirez");
const QString kImageRing = QStringLiteral("Imaging");
const QString kSavedScanRing = QStringLiteral("SaveScanInformation");
// The rings hold at most ten paths; a damaged size key reads no further.
constexpr int kRingSize = 10;
// Offsets of the two name fields in a stored drive record.
constexpr size_t kStoredNameOffset = 256;
constexpr size_t kStoredDevicePathOffset = 1664;

QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

// The details pane emptied, the cursor at the start of its one block,
// aligned left.
QTextCursor StartPanel(QTextEdit* pane)
{
    pane->clear();
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::Start);
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    cursor.setBlockFormat(left);
    return cursor;
}

void SetRoleInGroups(QPalette& p, QPalette::ColorRole role, const QColor& c,
                     std::initializer_list<QPalette::ColorGroup> groups = {QPalette::Active, QPalette::Inactive,
                                                                           QPalette::Disabled})
{
    for (QPalette::ColorGroup g : groups) p.setColor(g, role, c);
}

bool IsImageKind(int kind)
{
    return kind == kResumeVolumeImage || kind == kResumeDiskImage || kind == kResumeImageVolume;
}

}  // namespace

ResumeRecoveryWindow::ResumeRecoveryWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::ResumeRecoveryWindow>())
{
    ui_->setupUi(this);
    AskFileToAdd = [this](const QString& startFolder) {
        return QFileDialog::getOpenFileName(this, tr("Open File"), startFolder, QString(), nullptr, kPickerOptions);
    };
    BeginScan = [](ScanResults* results, quint64 first, quint64 end) { results->StartScan(first, end); };
    BuildPage();
    StyleListButtons();
    ConnectSignals();
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(ImageTree), static_cast<QTreeWidget*>(SavedScanTree)})
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
    StyleSettingsButton();
    // Where the other task pages open.
    PlaceTaskPage(this);
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
}

ResumeRecoveryWindow::~ResumeRecoveryWindow()
{
    LoadThread.wait();
    ReloadThread.wait();
    delete BusyMovie;
}

// ---- Building ----

void ResumeRecoveryWindow::BuildPage()
{
    ImagingToolBar bar = MakeImagingToolBar(this);
    ToolBar = bar.Bar;
    BackButton = bar.Back;
    ScanButton = bar.Continue;
    ScanButton->setToolTip(tr("Scan"));
    PreferencesButton = bar.Preferences;
    AboutButton = bar.About;
    HelpButton = bar.Help;

    ui_->ContinueButton->setStyleSheet(BorderImageSheet("img_ScanOnly.png", "img_ScanOnly.png", "img_ScanDisable.png"));
    ui_->ContinueButton->setEnabled(false);
    ScanButton->setEnabled(false);
    const QString boxSheet = QStringLiteral(
        "QCheckBox::indicator:unchecked {image: url(:/images/Resources/img_UnSelectCheckBox.png);}"
        "QCheckBox::indicator:checked {image: url(:/images/Resources/img_SelectCheckBox.png);}"
        "QCheckBox::indicator:indeterminate {image: url(:/images/Resources/img_PartiallyCheckBox.png);}");
    for (QCheckBox* box : {ui_->PhotoCheckBox, ui_->AudioCheckBox, ui_->VideoCheckBox}) {
        box->setStyleSheet(boxSheet);
        box->setCheckState(Qt::Checked);
    }
    connect(ui_->PhotoCheckBox, &QCheckBox::clicked, this, &ResumeRecoveryWindow::OnPhotoChecked);
    connect(ui_->AudioCheckBox, &QCheckBox::clicked, this, &ResumeRecoveryWindow::OnAudioChecked);
    connect(ui_->VideoCheckBox, &QCheckBox::clicked, this, &ResumeRecoveryWindow::OnVideoChecked);
    connect(PreferencesButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnPreferences);

    // The details pane's start text.
    ui_->InformationTextEdit->viewport()->setAutoFillBackground(false);
    QTextCursor cursor = StartPanel(ui_->InformationTextEdit);
    QTextCharFormat heading;
    heading.setFont(Lucida(12, true));
    cursor.insertText(tr("File Details : "), heading);
    cursor.insertBlock();
    QTextCharFormat line;
    line.setFont(Lucida(10));
    cursor.insertText(QString(33, QLatin1Char('-')), line);
    cursor.insertBlock();

    ImageTree = new MyCustomTreeWidget(this);
    SavedScanTree = new MyCustomTreeWidget(this);
    QPalette treePalette = ImageTree->palette();
    SetRoleInGroups(treePalette, QPalette::WindowText, QColor(213, 213, 213), {QPalette::Active, QPalette::Inactive});
    SetRoleInGroups(treePalette, QPalette::WindowText, QColor(118, 116, 108), {QPalette::Disabled});
    for (MyCustomTreeWidget* tree : {ImageTree, SavedScanTree}) {
        tree->setColumnCount(tree == ImageTree ? 6 : 5);
        tree->setColumnWidth(0, 550);
        for (int c : {1, 3, 4}) tree->setColumnHidden(c, true);
        tree->setHeaderHidden(true);
        tree->setFrameStyle(QFrame::Box | QFrame::Plain);
        tree->setAutoFillBackground(true);
        tree->setAlternatingRowColors(true);
        tree->setTextElideMode(Qt::ElideMiddle);
        tree->setFocusPolicy(Qt::NoFocus);
        tree->setPalette(treePalette);
    }

    // The two groups: header frame over its list, the list hidden at first.
    const struct {
        QFrame* Frame;
        QPushButton* Button;
        QLabel* Pixmap;
        QLabel* Label;
        MyCustomTreeWidget* Tree;
        const char* Icon;
    } groups[] = {
        {ui_->ImageFrame, ui_->ImageGroupButton, ui_->ImagePixmapLabel, ui_->ImageGroupLabel, ImageTree,
         ":/images/img_ImageIcn.png"},
        {ui_->SavedScanFrame, ui_->SavedScanGroupButton, ui_->SavedScanPixmapLabel, ui_->SavedScanGroupLabel,
         SavedScanTree, ":/images/img_ScanFileInfo.png"},
    };
    const QString groupSheet =
        QStringLiteral("QPushButton{border-image: url(:/images/img_FileListAdd.png)}"
                       "QPushButton:checked { border-image: url(:/images/img_FileListExpand.png);}");
    QGridLayout* groupGrids[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto& g = groups[i];
        g.Button->setChecked(false);
        g.Button->setStyleSheet(groupSheet);
        g.Tree->hide();
        g.Tree->setMinimumSize(g.Frame->minimumWidth(), g_resumeTreeHeight);
        g.Tree->setMaximumSize(g.Frame->maximumWidth(), g_resumeTreeHeight);
        MacStyle::ApplyToView(g.Tree);

        auto* header = new QGridLayout(g.Frame);
        header->addWidget(FixedSpacer(g.Frame, 4, 31), 0, 0);
        auto* buttonColumn = new QVBoxLayout;
        buttonColumn->setContentsMargins(0, 0, 0, 0);
        buttonColumn->addWidget(FixedSpacer(g.Frame, 10, 2));
        buttonColumn->addWidget(g.Button);
        buttonColumn->addWidget(FixedSpacer(g.Frame, 10, 6));
        header->addLayout(buttonColumn, 0, 1);
        g.Pixmap->setPixmap(
            QPixmap(QLatin1String(g.Icon)).scaled(24, 24, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation));
        header->addWidget(g.Pixmap, 0, 2, Qt::AlignLeft | Qt::AlignVCenter);
        auto* labelColumn = new QVBoxLayout;
        labelColumn->setSpacing(0);
        labelColumn->setContentsMargins(0, 0, 0, 0);
        labelColumn->addWidget(g.Label);
        labelColumn->addWidget(FixedSpacer(g.Frame, 15, 1));
        header->addLayout(labelColumn, 0, 3);
        header->setColumnStretch(4, 1);
        header->setRowStretch(0, 0);
        header->setSpacing(0);
        header->setContentsMargins(0, 0, 0, 0);

        auto* grid = new QGridLayout;
        grid->addWidget(g.Frame, 0, 0);
        grid->addWidget(g.Tree, 1, 0);
        grid->setColumnStretch(0, 1);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        groupGrids[i] = grid;
    }
    connect(ui_->ImageGroupButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnImageButtonClicked);
    connect(ui_->SavedScanGroupButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnSavedScanButtonClicked);

    // The list buttons on the left, the busy animation, its text and Reset on the right.
    auto* buttons = new QGridLayout;
    buttons->addWidget(ui_->AddButton, 0, 0);
    buttons->setColumnMinimumWidth(1, 20);
    buttons->setColumnStretch(1, 0);
    buttons->addWidget(ui_->RemoveButton, 0, 2);
    buttons->addWidget(ui_->LoadingLabel, 0, 4);
    buttons->addWidget(ui_->ProgressLabel, 0, 5);
    buttons->addWidget(ui_->DefaultButton, 0, 6);
    buttons->setColumnStretch(3, 1);
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    ui_->LoadingLabel->hide();
    ui_->ProgressLabel->hide();

    g_resumeGroupsWidth = ui_->ImageFrame->width();
    g_resumeGroupsHeight = ui_->ImageFrame->height() + ui_->SavedScanFrame->height();
    GroupsHolder = new QLabel(this);
    QPalette holderPalette = GroupsHolder->palette();
    SetRoleInGroups(holderPalette, QPalette::Base, QColor(253, 253, 253));
    SetRoleInGroups(holderPalette, QPalette::Window, QColor(253, 253, 253));
    GroupsHolder->setPalette(holderPalette);
    GroupsHolder->setFixedSize(g_resumeGroupsWidth, g_resumeGroupsHeight);
    auto* holderGrid = new QGridLayout(GroupsHolder);
    holderGrid->addLayout(groupGrids[0], 0, 0);
    holderGrid->addLayout(groupGrids[1], 1, 0);
    holderGrid->setColumnStretch(0, 1);
    holderGrid->setContentsMargins(0, 0, 0, 0);
    holderGrid->setSpacing(0);
    holderGrid->setAlignment(Qt::AlignTop);

    auto* middle = new QGridLayout;
    middle->addWidget(GroupsHolder, 0, 0, Qt::AlignTop);
    middle->setRowMinimumHeight(1, 5);
    middle->setRowStretch(1, 0);
    middle->addLayout(buttons, 2, 0);
    // Thinner than 10 at top and bottom: with the tool bar inside the
    // window, the page's fixed heights fill it otherwise.
    middle->setContentsMargins(10, 2, 10, 2);

    auto* details = new QGridLayout;
    details->setColumnStretch(0, 1);
    details->setColumnStretch(2, 0);
    details->setColumnMinimumWidth(2, 28);
    details->addWidget(ui_->InformationTextEdit, 0, 1);
    details->setSpacing(0);
    details->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(ui_->TopDescLabel, 1);
    top->setSpacing(0);
    top->setContentsMargins(0, 0, 0, 0);
    auto* page = new QGridLayout;
    page->addLayout(top, 0, 0);
    page->addLayout(middle, 1, 0);
    page->addLayout(details, 2, 0);
    page->setRowStretch(3, 1);
    page->setContentsMargins(6, 0, 6, 0);
    page->setSpacing(0);

    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(0, 0, 0, 0);
    settingsRow->addWidget(ui_->SettingsFrame);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(0, 0, 0, 0);
    bottomRow->addWidget(ui_->BottomFrame);
    auto* outer = new QGridLayout;
    outer->addLayout(page, 1, 0);
    outer->addLayout(settingsRow, 2, 0);
    outer->addLayout(bottomRow, 3, 0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* central = new QFrame;
    central->setLayout(outer);
    QPalette centralPalette = central->palette();
    SetRoleInGroups(centralPalette, QPalette::WindowText, QColor(150, 150, 150));
    central->setPalette(centralPalette);
    QWidget* old = takeCentralWidget();
    setCentralWidget(central);
    delete old;

    OpenImageGroup();
}

void ResumeRecoveryWindow::StyleListButtons()
{
    const QString medium = QStringLiteral(":/images/Resources/img_MediumButton.png");
    const QString sheet = QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover { border-image: url(%1)}"
                                         "QPushButton:disabled { border-image: url(%1);}"
                                         "QPushButton:pressed { border-image: url(%1);}")
                              .arg(medium);
    ui_->AddButton->setStyleSheet(sheet);
    ui_->RemoveButton->setStyleSheet(sheet);
    ui_->DefaultButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover { border-image: "
                       "url(%1)}QPushButton:pressed { border-image: url(%1);}")
            .arg(medium));
    connect(AboutButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnAbout);
    connect(HelpButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OpenHelp);
}

void ResumeRecoveryWindow::StyleSettingsButton()
{
    ui_->AdvanceSettingsButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    ui_->AdvanceSettingsButton->setEnabled(false);
}

void ResumeRecoveryWindow::ConnectSignals()
{
    connect(ui_->AddButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnAdd);
    connect(ui_->RemoveButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnRemove);
    connect(ui_->DefaultButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnDefault);
    connect(BackButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnBack);
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(ImageTree), static_cast<QTreeWidget*>(SavedScanTree)})
        connect(tree, &QTreeWidget::itemDoubleClicked, this, &ResumeRecoveryWindow::OnItemDoubleClicked);
    connect(ImageTree, &QTreeWidget::itemClicked, this, &ResumeRecoveryWindow::OnImageClicked);
    connect(SavedScanTree, &QTreeWidget::itemClicked, this, &ResumeRecoveryWindow::OnSaveScanClicked);
    connect(&LoadThread, &QThreadLoad::OnLoading, this, &ResumeRecoveryWindow::OnRefreshedShow);
    ShowSizeMissingNotices(LoadThread, this);
    ShowSizeMissingNotices(ReloadThread, this);
    connect(&LoadThread, &QThreadLoad::OnRefreshing, this, &ResumeRecoveryWindow::OnRefreshingList);
    connect(&ReloadThread, &QThreadLoad::OnLoading, this, &ResumeRecoveryWindow::OnListEnd);
    connect(&ReloadThread, &QThreadLoad::OnRefreshing, this, &ResumeRecoveryWindow::OnListStart);
    connect(ui_->AdvanceSettingsButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnAdvanceSettingsShow);
    connect(ui_->ContinueButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnContinue);
    connect(ScanButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnContinue);
}

// ---- Groups ----

void ResumeRecoveryWindow::CollapseGroups()
{
    g_resumeGroupsWidth = ui_->ImageFrame->width();
    g_resumeGroupsHeight = ui_->ImageFrame->height() + ui_->SavedScanFrame->height();
    GroupsHolder->setFixedSize(g_resumeGroupsWidth, g_resumeGroupsHeight);
    ui_->ImageGroupButton->setChecked(false);
    ui_->SavedScanGroupButton->setChecked(false);
    ImageTree->hide();
    SavedScanTree->hide();
}

void ResumeRecoveryWindow::OpenImageGroup()
{
    CollapseGroups();
    ui_->ImageGroupButton->setChecked(true);
    OnImageButtonClicked();
}

void ResumeRecoveryWindow::ToggleGroup(QPushButton* button, QTreeWidget* tree, QPushButton* otherButton,
                                       QTreeWidget* otherTree)
{
    // isHidden, not isVisible: the page itself may be hidden.
    const bool open = !tree->isHidden();
    g_resumeGroupsHeight += open ? -g_resumeTreeHeight : g_resumeTreeHeight;
    GroupsHolder->setFixedSize(g_resumeGroupsWidth, g_resumeGroupsHeight);
    button->setChecked(!open);
    tree->setVisible(!open);
    if (!otherTree->isHidden()) {
        g_resumeGroupsHeight -= g_resumeTreeHeight;
        GroupsHolder->setFixedSize(g_resumeGroupsWidth, g_resumeGroupsHeight);
        otherButton->setChecked(false);
        otherTree->hide();
    }
}

void ResumeRecoveryWindow::OnImageButtonClicked()
{
    ToggleGroup(ui_->ImageGroupButton, ImageTree, ui_->SavedScanGroupButton, SavedScanTree);
}

void ResumeRecoveryWindow::OnSavedScanButtonClicked()
{
    ToggleGroup(ui_->SavedScanGroupButton, SavedScanTree, ui_->ImageGroupButton, ImageTree);
}

void ResumeRecoveryWindow::ShowOneGroup(QPushButton* button, QTreeWidget* tree)
{
    QPushButton* otherButton = button == ui_->ImageGroupButton ? ui_->SavedScanGroupButton : ui_->ImageGroupButton;
    QTreeWidget* otherTree = tree == ImageTree ? static_cast<QTreeWidget*>(SavedScanTree) : ImageTree;
    otherButton->setChecked(false);
    otherTree->hide();
    button->setChecked(true);
    tree->show();
}

// ---- Entry, lists ----

void ResumeRecoveryWindow::InitPage()
{
    for (QCheckBox* box : {ui_->PhotoCheckBox, ui_->AudioCheckBox, ui_->VideoCheckBox}) box->setCheckState(Qt::Checked);
    ui_->AdvanceSettingsButton->setEnabled(false);
    ui_->ContinueButton->setEnabled(false);
    ScanButton->setEnabled(false);
    LoadRememberedFiles();
}

QTreeWidgetItem* ResumeRecoveryWindow::AddListItem(QTreeWidget* tree, const QString& path, int kind)
{
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, QFileInfo(path).fileName() + QStringLiteral("\n(") + path + QLatin1Char(')'));
    item->setText(4, path);
    item->setIcon(0, QIcon(kind == kResumeSavedScan ? QStringLiteral(":/images/img_ScanFileInfo.png")
                                                    : QStringLiteral(":/images/img_ImageIcn.png")));
    item->setText(2, SizeOfDrive(QFileInfo(path).size()));
    item->setText(3, QString::number(kind));
    const QFont font = Lucida(11);
    for (int c : {0, 2, 3}) item->setFont(c, font);
    item->setSizeHint(0, QSize(40, 40));
    tree->setIconSize(QSize(24, 24));
    return item;
}

int ResumeRecoveryWindow::ImageItemKind(const QString& path)
{
    if (!path.endsWith(QLatin1String(".dmg"), Qt::CaseSensitive)) return 0;
    const std::optional<DiskImageTrailer> t = ReadDiskImageTrailer(path);
    if (!t) return 0;
    if (t->MediaKind == kKindImageFixed || t->MediaKind == kKindImageRemovable) return kResumeDiskImage;
    if (t->MediaKind == kKindImageVolume) return kResumeVolumeImage;
    return 0;
}

void ResumeRecoveryWindow::WalkImageVolumes(const QString& path)
{
    // The walk lets no events run; the lists take no clicks meanwhile.
    ImageTree->setEnabled(false);
    SavedScanTree->setEnabled(false);
    ImageVolumeList::AddImageWithVolumes(ImageTree, path, &ScanResults::SizeToText);
    ImageTree->setEnabled(true);
    SavedScanTree->setEnabled(true);
}

void ResumeRecoveryWindow::LoadRememberedFiles()
{
    std::unique_ptr<QSettings> store = OpenInfoStore();
    ImageTree->clear();
    SavedScanTree->clear();
    int listed = 0;
    // Every listed entry is remembered; the first one listed is chosen.
    auto noteListed = [&](QTreeWidgetItem* item, const QString& path, int kind, auto clicked) {
        if (listed == 0) {
            item->setSelected(true);
            SelectedPath = path;
            SelectedKind = kind;
            (this->*clicked)(item, 0);
        }
        ++listed;
        ListedPaths << path;
    };

    const int images = std::min(store->beginReadArray(kImageRing), kRingSize);
    for (int i = 0; i < images; ++i) {
        store->setArrayIndex(i);
        const QString path = store->value(kImageRing).toString();
        if (path.isEmpty() || IsListed(path) || !QFileInfo::exists(path)) continue;
        const int kind = ImageItemKind(path);
        if (!kind) continue;
        noteListed(AddListItem(ImageTree, path, kind), path, kind, &ResumeRecoveryWindow::OnImageClicked);
        if (kind == kResumeDiskImage) WalkImageVolumes(path);
    }
    store->endArray();
    for (const QString& path : addedPaths_) {
        if (IsListed(path) || !QFileInfo::exists(path)) continue;
        const int kind = ImageItemKind(path);
        if (!kind) continue;
        noteListed(AddListItem(ImageTree, path, kind), path, kind, &ResumeRecoveryWindow::OnImageClicked);
        if (kind == kResumeDiskImage) WalkImageVolumes(path);
    }
    ListedPaths.clear();

    const int scans = std::min(store->beginReadArray(kSavedScanRing), kRingSize);
    for (int i = 0; i < scans; ++i) {
        store->setArrayIndex(i);
        const QString path = store->value(kSavedScanRing).toString();
        if (path.isEmpty() || IsListed(path) || !QFileInfo::exists(path) || !ReadScanFileHeader(path)) continue;
        noteListed(AddListItem(SavedScanTree, path, kResumeSavedScan), path, kResumeSavedScan,
                   &ResumeRecoveryWindow::OnSaveScanClicked);
    }
    store->endArray();
    for (const QString& path : addedPaths_) {
        if (IsListed(path) || AlreadyAdded(path) || !QFileInfo::exists(path) || !ReadScanFileHeader(path)) continue;
        noteListed(AddListItem(SavedScanTree, path, kResumeSavedScan), path, kResumeSavedScan,
                   &ResumeRecoveryWindow::OnSaveScanClicked);
    }

    const bool haveImages = ImageTree->topLevelItemCount() > 0;
    const bool haveScans = SavedScanTree->topLevelItemCount() > 0;
    if (haveImages && haveScans) {
        if (!ImageTree->selectedItems().isEmpty()) ShowOneGroup(ui_->ImageGroupButton, ImageTree);
        else if (!SavedScanTree->selectedItems().isEmpty()) ShowOneGroup(ui_->SavedScanGroupButton, SavedScanTree);
    } else if (haveImages || haveScans) {
        CollapseGroups();
        if (haveImages) OnImageButtonClicked();
        else OnSavedScanButtonClicked();
    } else {
        CollapseGroups();
    }
}

void ResumeRecoveryWindow::OnDefault()
{
    // Reset lists the remembered files only.
    addedPaths_.clear();
    RebuildLists();
}

void ResumeRecoveryWindow::RebuildLists()
{
    ImageTree->clear();
    SavedScanTree->clear();
    ListedPaths.clear();
    LoadRememberedFiles();
}

bool ResumeRecoveryWindow::AlreadyAdded(const QString& path) const
{
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(ImageTree), static_cast<QTreeWidget*>(SavedScanTree)})
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(4) == path) return true;
    return false;
}

void ResumeRecoveryWindow::ClearImageSelection()
{
    for (QTreeWidgetItemIterator it(ImageTree); *it; ++it) (*it)->setSelected(false);
}

void ResumeRecoveryWindow::ClearSavedScanSelection()
{
    for (QTreeWidgetItemIterator it(SavedScanTree); *it; ++it) (*it)->setSelected(false);
}

QString ResumeRecoveryWindow::AddStartFolder() const
{
    if (!lastAddedFolder_.isEmpty() && QFileInfo(lastAddedFolder_).isDir()) return lastAddedFolder_;
    if (const std::optional<InvokingUser> user = FindInvokingUser(LaunchContext::Current()))
        if (!user->Home.isEmpty() && QFileInfo(user->Home).isDir()) return user->Home;
    return QDir::homePath();
}

void ResumeRecoveryWindow::OnAdd()
{
    const QString path = AskFileToAdd ? AskFileToAdd(AddStartFolder()) : QString();
    if (path.isEmpty() || AlreadyAdded(path)) return;
    ClearImageSelection();
    ClearSavedScanSelection();
    if (QFileInfo(path).fileName().endsWith(QLatin1String(".dmg"), Qt::CaseInsensitive)) {
        if (!CheckValidImage(path)) return;
        const int kind = ImageItemKind(path);
        if (!kind) return;
        lastAddedFolder_ = QFileInfo(path).absolutePath();
        addedPaths_ << path;
        QTreeWidgetItem* item = AddListItem(ImageTree, path, kind);
        SelectedKind = kind;
        item->setSelected(true);
        ScanButton->setEnabled(true);
        ui_->ContinueButton->setEnabled(true);
        SelectedPath = path;
        OnImageClicked(item, 0);
        if (kind == kResumeDiskImage) WalkImageVolumes(path);
        return;
    }
    if (!ReadScanFileHeader(path)) {
        OnNotValidFile();
        return;
    }
    lastAddedFolder_ = QFileInfo(path).absolutePath();
    addedPaths_ << path;
    QTreeWidgetItem* item = AddListItem(SavedScanTree, path, kResumeSavedScan);
    item->setSelected(true);
    SelectedPath = path;
    SelectedKind = kResumeSavedScan;
    ScanButton->setEnabled(true);
    ui_->ContinueButton->setEnabled(true);
    OnSaveScanClicked(item, 0);
}

void ResumeRecoveryWindow::OnRemove()
{
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(ImageTree), static_cast<QTreeWidget*>(SavedScanTree)}) {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        if (selected.isEmpty()) continue;
        // A volume entry stands for part of its image, which stays.
        if (selected.first()->text(3).toInt() != kResumeImageVolume) addedPaths_.removeAll(selected.first()->text(4));
        delete selected.first();
    }
    auto nothingChosen = [this] {
        ScanButton->setEnabled(false);
        ui_->ContinueButton->setEnabled(false);
        ui_->AdvanceSettingsButton->setEnabled(false);
        ClearPanel();
    };
    if (ImageTree->topLevelItemCount() == 0 && SavedScanTree->topLevelItemCount() == 0) return nothingChosen();
    const QList<QTreeWidgetItem*> images = ImageTree->selectedItems();
    const QList<QTreeWidgetItem*> scans = SavedScanTree->selectedItems();
    if (!images.isEmpty()) OnImageClicked(images.first(), 0);
    if (!scans.isEmpty()) OnSaveScanClicked(scans.first(), 0);
    if (images.isEmpty() && scans.isEmpty()) nothingChosen();
}

// ---- Details ----

bool ResumeRecoveryWindow::ReadScanFileHeader(const QString& path)
{
    scaninfo::Reader reader;
    if (reader.Open(path) != scaninfo::Reader::Status::Ok) return false;
    ScanFileDate = reader.Head().Date;
    DriveRecord r{};
    if (!reader.ReadDriveRecord(r)) return false;
    const bool image = r.Kind == kKindImageFixed || r.Kind == kKindImageVolume || r.Kind == kKindImageRemovable;
    const uint32_t length = image ? r.DevicePathLength : r.NameLength;
    // Where the name field starts in the stored record: a length must not
    // reach past the record's end.
    const size_t field = image ? kStoredDevicePathOffset : kStoredNameOffset;
    if (length > 10240 || field + length > DriveRecord::kSize) return false;
    ScanFileSourceName = image ? r.GetDevicePath() : r.GetName();
    return true;
}

void ResumeRecoveryWindow::ClearPanel() { ui_->InformationTextEdit->clear(); }

void ResumeRecoveryWindow::WritePanel(const QString& heading, const QString (&lines)[3], int headingPoints)
{
    QTextCursor cursor = StartPanel(ui_->InformationTextEdit);
    QTextCharFormat head;
    head.setFont(Lucida(headingPoints, true));
    QTextCharFormat plain;
    plain.setFont(Lucida(11));
    cursor.insertText(heading, head);
    for (int i = 0; i < 3; ++i) {
        cursor.insertBlock();
        cursor.insertText(lines[i], plain);
    }
}

void ResumeRecoveryWindow::ShowScanFileDetails(const QString& path)
{
    if (!ReadScanFileHeader(path)) return;
    const QString lines[3] = {tr("File Location:") + Blanks(16) + QFileInfo(path).absolutePath(),
                              tr("Scan Information:") + Blanks(8) + ScanFileSourceName,
                              tr("Scan Date:") + Blanks(21) + ScanFileDate};
    WritePanel(tr("File Details : "), lines);
}

void ResumeRecoveryWindow::Warn(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.exec();
}

bool ResumeRecoveryWindow::RefuseImage(ImageOpenStatus status)
{
    const char* text = status == ImageOpenStatus::UndefinedFormat ? kUndefinedImageFormatText
                       : status == ImageOpenStatus::NotOurs       ? kNotOurImageText
                       : status == ImageOpenStatus::PathTooLong   ? kImagePathTooLongText
                                                                  : nullptr;
    if (text) Warn(tr(text), kImageBoxTitle);
    return text != nullptr;
}

void ResumeRecoveryWindow::ForgetSelection()
{
    haveSelected_ = false;
    selected_ = DriveRecord{};
}

void ResumeRecoveryWindow::ShowImageDetails(const QString& path)
{
    ForgetSelection();
    if (path.isEmpty()) return;
    const ImageFileCheck check = CheckImageFile(path);
    if (RefuseImage(check.Status) || check.Status == ImageOpenStatus::Empty) return;
    {
        // The image alone becomes the drive list.
        auto drives = std::make_shared<DriveList>();
        DriveRecord* r = drives->NewRecord();
        FillImageRecord(*r, path, check);
        drives->Append(r);
        selected_ = *r;
        selected_.Next = nullptr;
        PublishDrives(std::move(drives));
    }
    haveSelected_ = true;
    GlobalApp::ImageFileSource = true;
    QString type;
    switch (selected_.Kind) {
    case kKindImageFixed: type = tr("Physical Disk Image "); break;
    case kKindImageRemovable: type = tr("Removable Disk Image "); break;
    case kKindImageVolume: type = tr("Local Disk Image "); break;
    default: break;
    }
    const QString lines[3] = {tr("Image Location:") + Blanks(8) + QFileInfo(path).absolutePath(),
                              tr("Image Created On:") + Blanks(3) + selected_.GetCreatedOn().left(32),
                              tr("Image Type:") + Blanks(15) + type};
    WritePanel(tr("Image Details: ") + QLatin1Char('-'), lines);
}

void ResumeRecoveryWindow::SetScanRangeFromImage()
{
    if (!GlobalApp::ImageFileSource || !haveSelected_) return;
    const ImageFileCheck check = CheckImageFile(selected_.GetName());
    if (check.Status != ImageOpenStatus::Added) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Kestrin Vorlane Voroz Adorirez"),
                        QStringLiteral("\nUnable to open Image File"), QMessageBox::Ok);
        box.exec();
        return;
    }
    // The trailer counts 512-byte units; the scan counts the image's own sectors.
    const uint64_t end = check.DataBytes / check.Trailer.SectorSize;
    GlobalApp::DriveRangeStart = 0;
    GlobalApp::ScanRangeStart = 0;
    GlobalApp::DriveRangeEnd = end;
    GlobalApp::ScanRangeEnd = end;
}

void ResumeRecoveryWindow::SetScanRegionFromDrive()
{
    if (!haveSelected_) return;
    GlobalApp::DriveRangeStart = selected_.StartSector;
    GlobalApp::ScanRangeStart = selected_.StartSector;
    GlobalApp::DriveRangeEnd = selected_.StartSector + selected_.SectorCount;
    GlobalApp::ScanRangeEnd = selected_.StartSector + selected_.SectorCount;
}

bool ResumeRecoveryWindow::OpenImageForScan(const QString& fileName)
{
    if (fileName.isEmpty()) return true;
    ImageOpenStatus status = CheckImageFile(fileName).Status;
    if (status == ImageOpenStatus::Added) {
        FreeDriveList();
        // The opener lists the image's record and walks a whole-disk image once.
        status = OpenImageAsDrive(fileName);
    }
    if (RefuseImage(status)) return false;
    if (status == ImageOpenStatus::Empty) return true;
    GetVolumeUsingPM();
    return true;
}

void ResumeRecoveryWindow::GetVolumeUsingPM()
{
    // Only images whose volumes are not listed yet: a second walk would list them twice.
    std::vector<DriveRecord*> unwalked;
    // Held while the walks run, so the records stay alive through them.
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    for (DriveRecord* r : *drives) {
        if (r->IsLogicalVolume != 0 || !IsWholeDiskImageKind(r->Kind)) continue;
        bool walked = false;
        for (DriveRecord* v : *drives) walked = walked || v->IsLogicalVolume == r->Id;
        if (!walked) unwalked.push_back(r);
    }
    for (DriveRecord* r : unwalked) ImageVolumeList::SearchVolumeStandard(r);
}

void ResumeRecoveryWindow::ShowVolumeDetails(const QString& path, int64_t firstSector)
{
    OpenImageForScan(path);
    ForgetSelection();
    {
        const std::shared_ptr<DriveList> drives = CurrentDrives();
        for (DriveRecord* r : *drives) {
            if (r->IsLogicalVolume != 0 && r->GetDevicePath() == path && int64_t(r->StartSector) == firstSector) {
                selected_ = *r;
                selected_.Next = nullptr;
                haveSelected_ = true;
                break;
            }
        }
    }
    if (!haveSelected_) return;
    GlobalApp::ImageFileSource = true;
    const QString lines[3] = {
        tr("Local Disk Size:") + Blanks(5) +
            SizeOfDrive(qint64(std::min<uint64_t>(
                selected_.SectorCount * (selected_.SectorSize ? selected_.SectorSize : 512), uint64_t(INT64_MAX)))),
        tr("File System:") + QStringLiteral("\t    ") + QStringLiteral("  ") +
            PhotoRecoveryWindow::FileSystemDisplayName(ImageVolumeList::VolumeFsText(selected_).toLatin1().constData()),
        tr("Local Disk Type:") + Blanks(3) + tr("Local Disk in Disk Image")};
    WritePanel(tr("Local Disk Details:") + QLatin1Char('-'), lines, 12);
}

QString ResumeRecoveryWindow::SizeOfDrive(qint64 bytes) { return ScanResults::SizeToText(bytes); }

QString ResumeRecoveryWindow::FormatSize(uint64_t bytes)
{
    return GlobalApp::FormatSize(int64_t(std::min<uint64_t>(bytes, uint64_t(INT64_MAX))));
}

void ResumeRecoveryWindow::FormatDriveSize(uint64_t sectorCount, char* sizeText, uint32_t sectorSize)
{
    ::FormatDriveSize(sectorCount, sizeText, sectorSize);
}

// ---- Clicks ----

bool ResumeRecoveryWindow::ReloadRunning() const
{
    return reloading_ || LoadThread.isRunning() || ReloadThread.isRunning();
}

void ResumeRecoveryWindow::SetFormatControlsVisible(bool visible)
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->ScanForLabel, ui_->PhotoCheckBox, ui_->AudioCheckBox,
                                                      ui_->VideoCheckBox, ui_->AdvanceSettingsButton})
        w->setVisible(visible);
}

bool ResumeRecoveryWindow::ChooseEntry(QTreeWidgetItem* item, void (ResumeRecoveryWindow::*clearOther)())
{
    if (ReloadRunning()) return false;
    (this->*clearOther)();
    if (!item) return false;
    SelectedPath = item->text(4);
    SelectedKind = item->text(3).toInt();
    ScanButton->setEnabled(false);
    ui_->ContinueButton->setEnabled(false);
    ui_->RemoveButton->setEnabled(true);
    return true;
}

void ResumeRecoveryWindow::OnSaveScanClicked(QTreeWidgetItem* item, int)
{
    if (!ChooseEntry(item, &ResumeRecoveryWindow::ClearImageSelection)) return;
    // A saved scan keeps the formats it was made with.
    SetFormatControlsVisible(false);
    if (SelectedKind != kResumeSavedScan) return;
    ShowScanFileDetails(SelectedPath);
    ui_->ContinueButton->setEnabled(true);
    ScanButton->setEnabled(true);
}

void ResumeRecoveryWindow::OnImageClicked(QTreeWidgetItem* item, int)
{
    if (!ChooseEntry(item, &ResumeRecoveryWindow::ClearSavedScanSelection)) return;
    GlobalApp::WholeRangeSelected = true;
    if (!IsImageKind(SelectedKind)) return;
    if (SelectedKind == kResumeImageVolume) {
        ui_->RemoveButton->setEnabled(false);
        ShowVolumeDetails(SelectedPath, item->text(1).toLongLong());
        if (haveSelected_) SetScanRegionFromDrive();
    } else {
        ShowImageDetails(SelectedPath);
        if (haveSelected_) SetScanRangeFromImage();
    }
    SetFormatControlsVisible(true);
    ui_->AdvanceSettingsButton->setEnabled(true);
    ui_->ContinueButton->setEnabled(true);
    ScanButton->setEnabled(true);
}

void ResumeRecoveryWindow::OnItemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (ReloadRunning() || !item) return;
    SelectedPath = item->text(4);
    SelectedKind = item->text(3).toInt();
    if (SelectedKind == kResumeSavedScan) {
        OnSaveScanClicked(item, 0);
        OnContinue();
    } else if (IsImageKind(SelectedKind)) {
        OnImageClicked(item, 0);
        OnContinue();
    }
}

bool ResumeRecoveryWindow::CheckValidImage(const QString& fileName)
{
    if (fileName.isEmpty()) return true;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Warn(tr(kUndefinedImageFormatText), kImageBoxTitle);
        return false;
    }
    file.close();
    if (!ReadDiskImageTrailer(fileName)) {
        Warn(tr(kNotOurImageText), kImageBoxTitle);
        return false;
    }
    return true;
}

void ResumeRecoveryWindow::OnNotValidFile()
{
    QMessageBox box(
        QMessageBox::Warning, tr("Kestrin Vorlane Voroz Adorirez"),
        tr("It is not a valid scan file.") + QLatin1Char('\n') +
            tr("Please select a valid scan file or Image that is created by Kestrin Vorlane Voroz Adorirez."),
        QMessageBox::Ok, this);
    box.exec();
}

// ---- Continue ----

ScanSession* ResumeRecoveryWindow::ResumedSession() const { return results_ ? &results_->Session() : nullptr; }

ScanResults* ResumeRecoveryWindow::ReplaceResultsWindow(std::unique_ptr<ScanSession> session)
{
    ScanResults* results = ScanResults::ReplaceCurrent(std::move(session));
    results_ = results;
    connect(results, &ScanResults::OnGoBack, this, &ResumeRecoveryWindow::OnThisPage);
    return results;
}

void ResumeRecoveryWindow::OnContinue()
{
    QList<QTreeWidgetItem*> chosen = ImageTree->selectedItems();
    if (chosen.isEmpty()) chosen = SavedScanTree->selectedItems();
    if (ImageTree->topLevelItemCount() == 0 && SavedScanTree->topLevelItemCount() == 0) {
        ui_->ContinueButton->setEnabled(false);
        ScanButton->setEnabled(false);
        return;
    }
    if (!chosen.isEmpty()) {
        SelectedPath = chosen.first()->text(4);
        SelectedKind = chosen.first()->text(3).toInt();
    }
    g_resumeContinuePending = false;
    ui_->ContinueButton->setEnabled(false);
    ScanButton->setEnabled(false);

    if (SelectedKind == kResumeSavedScan) {
        GlobalApp::ImagingRunning = false;
        if (!ReadScanFileHeader(SelectedPath)) return;
        g_resumeContinuePending = true;
        reloading_ = true;
        LoadThread.start(QThread::InheritPriority);
        return;
    }
    if (!IsImageKind(SelectedKind)) return;

    int enabled = 0;
    for (const HeaderRecord* a = GlobalApp::ActiveHeaderRecords; a; a = a->Next)
        if (a->IsEnabled) ++enabled;
    auto enableAgain = [this] {
        ui_->ContinueButton->setEnabled(true);
        ScanButton->setEnabled(true);
    };
    if (enabled == 0) {
        QMessageBox box(QMessageBox::Warning, QString(), tr("\nNo photo, audio & video format selected"),
                        QMessageBox::Ok);
        box.setInformativeText(tr("Please select at least one format to start scan."));
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return enableAgain();
    }
    if (!haveSelected_) return enableAgain();

    hide();
    // The scan's session starts from the chosen image or volume.
    auto session = std::make_unique<ScanSession>();
    session->SetSource(selected_);
    ScanResults* results = ReplaceResultsWindow(std::move(session));
    results->ResetForNewScan();
    // The window takes its own copy: this page's later choices never reach it.
    results->SetDriveRecord(&selected_);
    BeginScan(results, GlobalApp::ScanRangeStart, GlobalApp::ScanRangeEnd);
    results->show();
}

// ---- Reloads and the resume start ----

void ResumeRecoveryWindow::SetListsBase(int alpha, bool selectable)
{
    QPalette p = ImageTree->palette();
    QColor base = p.color(QPalette::Base);
    base.setAlpha(alpha);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setBrush(g, QPalette::Base, QBrush(base));
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(ImageTree), static_cast<QTreeWidget*>(SavedScanTree)}) {
        tree->setPalette(p);
        tree->setAlternatingRowColors(true);
        tree->setSelectionMode(selectable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    }
}

void ResumeRecoveryWindow::SetBusy(const QString& text)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{PreferencesButton, AboutButton, ScanButton, BackButton, ui_->ContinueButton,
                                         ui_->AddButton, ui_->RemoveButton, ui_->DefaultButton})
        w->setEnabled(false);
    SetListsBase(0, false);
    ui_->LoadingLabel->show();
    delete BusyMovie;
    BusyMovie = new QMovie(QStringLiteral(":/images/img_Scan.gif"));
    BusyMovie->start();
    ui_->LoadingLabel->setMovie(BusyMovie);
    ui_->ProgressLabel->setText(text);
    ui_->ProgressLabel->setFont(Lucida(12));
    ui_->ProgressLabel->show();
}

void ResumeRecoveryWindow::RestoreControls(bool enableContinue)
{
    reloading_ = false;
    if (BusyMovie) BusyMovie->stop();
    for (QWidget* w : std::initializer_list<QWidget*>{PreferencesButton, AboutButton, BackButton, ui_->AddButton,
                                                      ui_->RemoveButton, ui_->DefaultButton})
        w->setEnabled(true);
    ui_->ContinueButton->setEnabled(enableContinue);
    ScanButton->setEnabled(enableContinue);
    ui_->LoadingLabel->hide();
    ui_->ProgressLabel->clear();
    ui_->ProgressLabel->hide();
    SetListsBase(255, true);
}

void ResumeRecoveryWindow::OnListStart() { SetBusy(QLatin1Char(' ') + tr("Refreshing list...")); }

void ResumeRecoveryWindow::OnRefreshingList()
{
    SetBusy(QLatin1Char(' ') +
            (g_resumeContinuePending ? tr("Checking connected drives...") : tr("Refreshing list...")));
}

void ResumeRecoveryWindow::OnListEnd()
{
    g_resumeContinuePending = false;
    RestoreControls(false);
    ForgetSelection();
    hide();
    emit OnGoBack();
}

void ResumeRecoveryWindow::EnableControls()
{
    RestoreControls(true);
    // The reload freed the drive list the chosen record came from.
    ForgetSelection();
    if (!g_resumeContinuePending) RebuildLists();
}

void ResumeRecoveryWindow::OnRefreshedShow()
{
    if (!g_resumeContinuePending) {
        EnableControls();
        return;
    }
    // The saved scan's source comes back from the resume thread.
    ScanResults* results = ReplaceResultsWindow(std::make_unique<ScanSession>());
    connect(results, &ScanResults::OnErrorInFile, this, &ResumeRecoveryWindow::OnErrorInFile);
    connect(results, &ScanResults::OnHintForConnectDrive, this, &ResumeRecoveryWindow::OnHintForConnectDrive);
    // The hint names the source as the head check read it.
    results->ResumeThread().SetSavedDriveName(ScanFileSourceName);
    if (results->ResumeThread().CheckScanFileDrive(SelectedPath)) {
        EnableControls();
        hide();
        results->ResetForNewScan();
        results->StartResume(SelectedPath);
        results->show();
    } else {
        EnableControls();
    }
    g_resumeContinuePending = false;
}

void ResumeRecoveryWindow::OnHintForConnectDrive(const QString& name)
{
    EnableControls();
    QMessageBox box(QMessageBox::Warning, QString(),
                    tr("Please make sure to connect the media whose scan information is being used for recovery."),
                    QMessageBox::Ok, this);
    box.setInformativeText(tr("If scan information is of an image file please verify that it is present at the same "
                              "location.") +
                           QLatin1Char('\n') + tr("Drive/Media or Image Name : ") + name);
    box.exec();
}

void ResumeRecoveryWindow::OnErrorInFile(const QString& text) { Warn(text, kProductTitle); }

// ---- Page commands ----

void ResumeRecoveryWindow::OnBack()
{
    g_resumeContinuePending = false;
    reloading_ = true;
    ReloadThread.start(QThread::InheritPriority);
}

void ResumeRecoveryWindow::OnThisPage()
{
    OpenImageGroup();
    g_resumeContinuePending = false;
    reloading_ = true;
    LoadThread.start(QThread::InheritPriority);
    show();
}

void ResumeRecoveryWindow::OpenHelp() { OpenHelpPage(this, QStringLiteral("/help/Resume_Recovery.htm")); }

void ResumeRecoveryWindow::OnAbout() { AboutDlg::ShowOver(this); }

void ResumeRecoveryWindow::OnPreferences()
{
    if (GlobalApp::SettingsLocked()) return;
    if (GlobalApp::ShowPreferencesWindow) GlobalApp::ShowPreferencesWindow();
}

void ResumeRecoveryWindow::OnPhotoChecked(bool on) { CheckFormatGroup(ui_->PhotoCheckBox, kRecordGroupPhoto, on); }
void ResumeRecoveryWindow::OnAudioChecked(bool on) { CheckFormatGroup(ui_->AudioCheckBox, kRecordGroupAudio, on); }
void ResumeRecoveryWindow::OnVideoChecked(bool on) { CheckFormatGroup(ui_->VideoCheckBox, kRecordGroupVideo, on); }

void ResumeRecoveryWindow::OnAdvanceSettingsShow()
{
    // Only with the page's own copy of a record that passed its checks.
    if (!GlobalApp::AdvanceSettings || !haveSelected_) return;
    GlobalApp::AdvanceSettings->OpenWithBothPages(selected_.FileSystemType);
}

void ResumeRecoveryWindow::keyPressEvent(QKeyEvent* event) { ProgramKeys::PassOnEscapeOnly(event); }
