/*
 * Works out a new file header from sample files of one type, by finding a run of bytes that most
 * of them share at the same place near their start. Picked files pass through FilterSampleFiles
 * into SampleFiles and, by signal, into the visible list. ValidateAndAddHeader then reads the
 * sample heads, has FindCommonSignature search them, and passes the run and the samples' extension
 * to AddHeader, which checks size, format number and duplicates before appending the record.
 * SampleFiles and ListedCount must grow and be cleared together, since one is checked and the
 * other is used in the message about missing samples.
 */
#include "ui/setup/headers/AddHeaderAdvancedWdgt.h"

#include "app/shared/FileDialogOptions.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/MacStyle.h"
#include "carving/headers/HeaderFile.h"
#include "ui_AdvancedAddHeader.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cstring>

using namespace AddHeaderCommon;

namespace {

constexpr int kMinSamples = 10;
constexpr int64_t kMinSampleBytes = 256;
// The search window: a signature, offset included, has to lie within these first bytes of a file.
constexpr size_t kHeadBytes = 16;

// Takes what follows the last dot, so "a.tar.gz" gives "gz", and a name without a dot gives an
// empty text.
QString ExtensionOf(const QString& path) { return QFileInfo(path).suffix(); }

}  // namespace

AddHeaderAdvancedWdgt::AddHeaderAdvancedWdgt(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::AdvancedAddHeader>())
{
    ui_->setupUi(this);
    AddHeaderCommon::FillGroupAndUnitBoxes(ui_->GroupComboBox, ui_->comboBox);
    ui_->GroupComboBox->setCurrentIndex(0);
    ui_->comboBox->setCurrentIndex(1);
    ui_->lineEdit->setText(QStringLiteral("5"));
    ui_->lineEdit->setValidator(new QIntValidator(INT_MIN, INT_MAX, this));
    // Seven characters at most keep the typed number well within an int.
    ui_->lineEdit->setMaxLength(7);
    ui_->listWidget->clear();
    MacStyle::ApplyToView(ui_->listWidget);
    // Held as a callable so the dialog can be replaced; OnAdd treats an empty one as nothing
    // picked.
    PickFiles = [](QWidget* owner) {
        return QFileDialog::getOpenFileNames(owner, tr("Select one or more files to open"), QStringLiteral("/home"),
                                             QString(), nullptr, kPickerOptions);
    };
    connect(ui_->ResetButton, &QPushButton::clicked, this, &AddHeaderAdvancedWdgt::OnReset);
    connect(ui_->AddButton, &QPushButton::clicked, this, &AddHeaderAdvancedWdgt::OnAdd);
    connect(this, &AddHeaderAdvancedWdgt::AddItemInListWidget, this, &AddHeaderAdvancedWdgt::EnterItemInListWidget);
}

AddHeaderAdvancedWdgt::~AddHeaderAdvancedWdgt() = default;

void AddHeaderAdvancedWdgt::OnReset()
{
    ui_->GroupComboBox->setCurrentIndex(0);
    ui_->comboBox->setCurrentIndex(1);
    ui_->lineEdit->setText(QStringLiteral("5"));
    SampleFiles.clear();
    ui_->listWidget->clear();
    // Clearing the list deleted its items, so the pointer would dangle.
    LastItem = nullptr;
    ListedCount = 0;
    ui_->listWidget->update();
}

void AddHeaderAdvancedWdgt::Inform(const QString& title, const QString& text, const QString& informative)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    if (!informative.isEmpty()) box.setInformativeText(informative);
    RunBox(box);
}

void AddHeaderAdvancedWdgt::OnAdd()
{
    const QStringList picked = PickFiles ? PickFiles(this) : QStringList();
    if (picked.isEmpty()) return;
    AddPickedFiles(picked);
}

void AddHeaderAdvancedWdgt::AddPickedFiles(const QStringList& paths)
{
    // The filter runs once over the whole pick before the first row is added. Its flags therefore
    // sum up all the refusals, and each reason is reported once however many files it concerns.
    for (const QString& p : FilterSampleFiles(paths)) emit AddItemInListWidget(p);
    const QString title = tr("Kestrin");
    if (ExtensionMismatch) Inform(title, tr("Some files can't be processed because of file extension mismatch."));
    if (AlreadyListed) Inform(title, tr("Some files can't be processed because they already exist in the list."));
    if (TooSmall) Inform(title, tr("Some files can't be processed because their size is less than 256 bytes."));
    if (IsBundle)
        Inform(title,
               tr("The item you are trying to add is a bundle (folder that seems like a file) and can't be added"));
}

void AddHeaderAdvancedWdgt::EnterItemInListWidget(QString path)
{
    QFont font(QStringLiteral("Lucida Grande"), 11);
    font.setWeight(QFont::Normal);
    ui_->listWidget->setFont(font);
    auto* item = new QListWidgetItem(QFileInfo(path).fileName());
    // The list takes ownership of the item. New rows go on top while SampleFiles appends, so a row
    // number is not an index into SampleFiles.
    ui_->listWidget->insertItem(0, item);
    LastItem = item;
    ui_->listWidget->setResizeMode(QListView::Adjust);
    ++ListedCount;
}

// Works in two passes: the first looks for one usable file, the second holds the rest of the pick
// to that file's extension. With an empty list and the picks a.jpg (100 bytes), b.jpg, c.png and
// d.JPG, a is too small, b is taken and sets the reference, c mismatches, and d is taken because
// the second pass ignores case. Returns just the files added now.
QStringList AddHeaderAdvancedWdgt::FilterSampleFiles(const QStringList& picked)
{
    ExtensionMismatch = AlreadyListed = TooSmall = IsBundle = false;
    const bool haveListExtension = !SampleFiles.isEmpty();
    const QString listExtension = haveListExtension ? ExtensionOf(SampleFiles.first()) : QString();

    // Sets the refusal flags for one path; true when it can be a sample.
    auto accept = [this](const QString& path, bool extensionMatches) {
        QFileInfo info(path);
        if (!extensionMatches) ExtensionMismatch = true;
        bool listed = IsAlreadyListed(path);
        if (listed) AlreadyListed = true;
        // Linux has no bundles; a folder picked as a sample is the nearest thing.
        bool folder = info.isDir();
        if (folder) IsBundle = true;
        bool plain = info.isFile();
        bool small = plain && info.size() < kMinSampleBytes;
        if (small) TooSmall = true;
        return extensionMatches && !listed && plain && !small && !folder;
    };

    QStringList accepted;
    qsizetype first = -1;
    for (qsizetype i = 0; i < picked.size(); ++i) {
        const QString& p = picked[i];
        bool matches = !haveListExtension || ExtensionOf(p) == listExtension;
        if (accept(p, matches)) {
            // Stored at once, so that a copy later in the same pick is recognised as already
            // listed.
            SampleFiles.append(p);
            accepted.append(p);
            first = i;
            break;
        }
    }
    // Every picked file was refused in the first pass, so there is no reference extension to
    // compare with.
    if (first < 0) return accepted;
    const QString reference = ExtensionOf(picked[first]);
    for (qsizetype i = first + 1; i < picked.size(); ++i) {
        const QString& p = picked[i];
        bool matches = ExtensionOf(p).compare(reference, Qt::CaseInsensitive) == 0;
        if (accept(p, matches)) {
            SampleFiles.append(p);
            accepted.append(p);
        }
    }
    return accepted;
}

// Compares contents, not paths: a copy under another name would otherwise count as a further
// sample and weigh twice in the signature search.
bool AddHeaderAdvancedWdgt::IsAlreadyListed(const QString& path) const
{
    for (const QString& listed : SampleFiles)
        if (SameContent(path, listed)) return true;
    return false;
}

bool AddHeaderAdvancedWdgt::SameContent(const QString& a, const QString& b)
{
    QFileInfo ia(a), ib(b);
    // Different sizes settle the matter without opening either file.
    if (!ia.isFile() || !ib.isFile() || ia.size() != ib.size()) return false;
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 kChunk = 64 * 1024;
    std::vector<char> ba(kChunk), bb(kChunk);
    for (;;) {
        qint64 na = fa.read(ba.data(), kChunk);
        qint64 nb = fb.read(bb.data(), kChunk);
        // A failed read, or files that changed length meanwhile, are not the same.
        if (na < 0 || nb < 0 || na != nb) return false;
        // Both files ended together with no difference found.
        if (na == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), size_t(na)) != 0) return false;
    }
}

// Returns the number of bytes read, which is below count when the file ends early, or -1 when
// opening, seeking or reading fails. The loop goes on after a short read.
int64_t AddHeaderAdvancedWdgt::ReadFileBytes(const QString& path, int64_t start, char* buffer, int64_t count)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(start)) return -1;
    int64_t got = 0;
    while (got < count) {
        qint64 n = f.read(buffer + got, count - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

// Samples that cannot be read in full are left out, so SampleHeads can be shorter than the list
// and its indexes need not match SampleFiles.
void AddHeaderAdvancedWdgt::ReadSampleHeads(const QStringList& paths)
{
    SampleHeads.clear();
    for (const QString& p : paths) {
        std::array<uint8_t, kHeadBytes> head{};
        // A sample that shrank since it was listed gives no head, rather than
        // one padded with another file's bytes.
        if (ReadFileBytes(p, 0, reinterpret_cast<char*>(head.data()), kHeadBytes) == int64_t(kHeadBytes))
            SampleHeads.push_back(head);
    }
}

// Counts from the candidate's own head on, so the result includes that head. Earlier heads can be
// left out: had one of them held the same run at this offset, it would have been tried from there
// with at least as high a count. The offset plus the length must stay within the 16 bytes of a
// head.
int AddHeaderAdvancedWdgt::CountMatchingHeads(const uint8_t* candidate, size_t first, int offset, int length) const
{
    int count = 0;
    for (size_t i = first; i < SampleHeads.size(); ++i)
        if (std::memcmp(SampleHeads[i].data() + offset, candidate, size_t(length)) == 0) ++count;
    return count;
}

bool AddHeaderAdvancedWdgt::FindCommonSignature(int32_t& offset, int32_t& length)
{
    const int n = int(SampleHeads.size());
    // Rounded down: 10 heads need 7 matches, and 13 heads need 9.
    const int threshold = n * 70 / 100;
    bool found = false;
    // Takes each head in turn and tries its runs from 8 bytes down to 3, at each length from the
    // lowest offset, so the longest qualifying run of the first head that has one wins. With 10
    // heads only the first four can succeed, as the fifth has just six heads left to count.
    for (size_t i = 0; i < SampleHeads.size() && !found; ++i) {
        for (int len = 8; len >= 3 && !found; --len) {
            for (int o = 0; o <= int(kHeadBytes) - len && !found; ++o) {
                const uint8_t* candidate = SampleHeads[i].data() + o;
                // A run of nothing but zeros is common padding and tells no file type apart.
                if (std::all_of(candidate, candidate + len, [](uint8_t b) { return b == 0; })) continue;
                if (CountMatchingHeads(candidate, i, o, len) >= threshold) {
                    // Cleared first, so a run shorter than the previous one leaves none of its
                    // bytes behind; the whole array is copied into HeaderArgs later.
                    std::memset(CommonBytes, 0, sizeof CommonBytes);
                    std::memcpy(CommonBytes, candidate, size_t(len));
                    offset = o;
                    length = len;
                    found = true;
                }
            }
        }
    }
    if (!found) Inform(QString(), tr("No Signature Found"));
    // The heads are needed for one search only and are dropped whether or not it succeeded.
    SampleHeads.clear();
    return found;
}

bool AddHeaderAdvancedWdgt::ExtensionExists(const NewHeaderArgs& args) const
{
    // The length is passed because the extension bytes are copied without a terminator.
    return LabelExists(QString::fromLatin1(args.Extension, args.ExtensionLength));
}

bool AddHeaderAdvancedWdgt::ValidateAndAddHeader()
{
    if (SampleFiles.size() < kMinSamples) {
        QMessageBox box(QMessageBox::Warning, QString(),
                        QString::number(kMinSamples - ListedCount) + QLatin1Char(' ') +
                            tr("more sample files required."),
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setInformativeText(tr("You need to provide at least 10 sample files to add a new file header."));
        RunBox(box);
        return false;
    }
    const QString extension = ExtensionOf(SampleFiles.first());
    std::string label;
    HeaderRecord probe;
    // One byte of the label field is kept for the terminator.
    if (!ToHeaderText(extension, sizeof probe.TypeLabel - 1, label)) {
        Inform(tr("Kestrin"), tr("The extension of the sample files can't be used for a header."),
               tr("An extension may hold at most 15 characters, all of them Latin-1."));
        return false;
    }

    ReadSampleHeads(SampleFiles);
    // Seventy percent of fewer than ten readable samples is no evidence: with
    // one readable sample every run of its bytes would qualify.
    if (int(SampleHeads.size()) < kMinSamples) {
        Inform(tr("Kestrin"), tr("Only %1 of the sample files can be read.").arg(SampleHeads.size()),
               tr("You need to provide at least 10 sample files to add a new file header."));
        SampleHeads.clear();
        return false;
    }
    int32_t offset = 0, length = 0;
    if (!FindCommonSignature(offset, length)) {
        // Only a failed search empties the list, as these samples share no usable run. The
        // refusals above keep it, so the user can add further files.
        OnReset();
        return false;
    }
    HeaderArgs = NewHeaderArgs();
    std::memcpy(HeaderArgs.Extension, label.data(), label.size());
    std::memcpy(HeaderArgs.Signature, CommonBytes, sizeof CommonBytes);
    HeaderArgs.Offset = offset;
    HeaderArgs.SignatureLength = length;
    HeaderArgs.ExtensionLength = int32_t(label.size());
    return AddHeader(HeaderArgs);
}

// Turns the arguments into a record and appends it. HeaderDialogError tells why it failed when no
// message was shown here: 1 for a size of zero, 2 for a declined duplicate, 3 for a size over the
// limit. The failures that show their own message leave it unchanged.
bool AddHeaderAdvancedWdgt::AddHeader(NewHeaderArgs args)
{
    const uint64_t sizeKb = SizeInKb(ui_->lineEdit->text(), ui_->comboBox->currentText() == tr("MB"));
    if (sizeKb == 0) {
        GlobalApp::HeaderDialogError = 1;
        return false;
    }
    // Tested while the size is still 64 bits wide, before it is narrowed to int32_t for the
    // append.
    if (sizeKb > kMaxFixedSizeKb) {
        GlobalApp::HeaderDialogError = 3;
        return false;
    }
    HeaderRecord record;
    // Both lengths are clamped to their arrays, so wrong arguments cannot make the copies below
    // read or write past the end.
    const int extLength = std::clamp<int32_t>(args.ExtensionLength, 0, int(sizeof record.TypeLabel) - 1);
    if (extLength == 0) {
        Inform(tr("Kestrin"), tr("The sample files have no file extension, and a header needs one."));
        return false;
    }
    const int sigLength = std::clamp<int32_t>(args.SignatureLength, 0, int(sizeof args.Signature));
    SetSignature(record, args.Offset, std::vector<uint8_t>(args.Signature, args.Signature + sigLength));
    // Three bytes is also the shortest run FindCommonSignature accepts.
    if (sigLength < 3 || HeaderRecordProblem(record)) {
        Inform(tr("Kestrin"), tr("No Signature Found"));
        return false;
    }
    const int formatId = NextUserFormatId();
    // A negative number means none is free; otherwise it fits the uint8_t it is cast to below.
    if (formatId < 0) {
        Inform(tr("Kestrin"), tr("No more headers can be added: every format number up to 255 is in use."));
        return false;
    }
    if (ExtensionExists(args)) {
        // Asked after the other checks, so the user is not questioned about a header that would be
        // refused anyway.
        if (!ConfirmDuplicateExtension(this, RunBox)) {
            GlobalApp::HeaderDialogError = 2;
            return false;
        }
    }

    const std::string label(args.Extension, size_t(extLength));
    // For "jpg" samples the texts are "jpg Files" and "jpg", both in Latin-1.
    SetHeaderTexts(record, label + tr(" Files").toLatin1().toStdString(), label);
    return AppendUserHeader(this, RunBox, record, static_cast<uint8_t>(formatId), static_cast<int32_t>(sizeKb),
                            ui_->GroupComboBox->currentIndex());
}
