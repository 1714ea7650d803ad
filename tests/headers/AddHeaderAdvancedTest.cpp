/*
 * Drives the form that derives a new header record from sample files, first alone and then inside
 * its host widget. Samples with a known magic are picked into the form, size and group are set,
 * and ValidateAndAddHeader either appends one record to the test's copy of the header file or
 * refuses. The recorder stands in for the user at the message boxes, so tests read refusals from
 * it, from the file's bytes and from GlobalApp::HeaderDialogError. One test also carves an image
 * with the new record.
 */
#include "HeaderFormsTestUtil.h"
#include "ui/setup/headers/AddHeaderAdvancedWdgt.h"
#include "ui/setup/headers/AddHeaderHostWdgt.h"
#include "ui/setup/headers/ManuallyAddHeaderWdgt.h"
#include "ui_AdvancedAddHeader.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <random>

using namespace headertest;

namespace {

// Eight bytes, planted at offset 4, so a correct search reports signature offset 4 and length 8.
const QByteArray kMagic("KVRX1234");

// Adds the sample form to the shared fixture. The form lives strictly inside the base set-up and
// tear-down: it is built once the header file copy is in place and destroyed before the saved path
// returns and the header lists are freed.
class AddHeaderAdvancedTest : public HeaderFormTest {
protected:
    void SetUp() override
    {
        HeaderFormTest::SetUp();
        form_ = std::make_unique<AddHeaderAdvancedWdgt>();
        // The runner captures boxes_ by pointer, so a later change of boxes_.Answer takes effect
        // without setting it again.
        form_->RunBox = boxes_.Runner();
    }
    void TearDown() override
    {
        form_.reset();
        HeaderFormTest::TearDown();
    }
    // count random files of 4 KiB, the first holders of them with the magic at 4.
    QStringList MakeSamples(int count, int holders, const QString& ext = QStringLiteral("kvx"))
    {
        // A fixed seed per argument pair makes each run repeatable: 10 files with 7 holders use
        // 1234 + 310 + 7 = 1551. The files draw on one generator in turn, so their contents
        // differ.
        std::mt19937 rng(1234 + count * 31 + holders);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QByteArray b(4096, '\0');
            for (auto& c : b) c = char(rng());
            // Overwrites bytes 4 to 11 in place; the file stays 4096 bytes long.
            if (i < holders) b.replace(4, kMagic.size(), kMagic);
            // The name holds count and index but not holders, so a second call with the same count
            // and extension overwrites the first one's files.
            QString p = dir_.filePath(QStringLiteral("s%1_%2.%3").arg(count).arg(i).arg(ext));
            EXPECT_TRUE(WriteAll(p, b));
            paths << p;
        }
        return paths;
    }
    QString MakeFile(const QString& name, const QByteArray& bytes)
    {
        QString p = dir_.filePath(name);
        EXPECT_TRUE(WriteAll(p, bytes));
        return p;
    }
    std::unique_ptr<AddHeaderAdvancedWdgt> form_;
};

}  // namespace

TEST_F(AddHeaderAdvancedTest, SevenOfTenSharingEightBytesGiveTheRecordAndTheScanCarvesIt)
{
    form_->AddPickedFiles(MakeSamples(10, 7));
    ASSERT_EQ(form_->Samples().size(), 10);
    EXPECT_EQ(form_->Form()->listWidget->count(), 10);
    EXPECT_EQ(form_->Form()->listWidget->item(0)->text(), QStringLiteral("s10_9.kvx"));  // newest on top
    form_->Form()->lineEdit->setText(QStringLiteral("8"));
    form_->Form()->comboBox->setCurrentIndex(0);       // KB
    form_->Form()->GroupComboBox->setCurrentIndex(1);  // Audio
    ASSERT_TRUE(form_->ValidateAndAddHeader()) << boxes_.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(boxes_.Shown.empty());

    ASSERT_EQ(ReadAll(headerFile_).size(), original_.size() + qsizetype(kHeaderRecordSize));
    HeaderRecord r = Parse(LastRecordBytes());
    EXPECT_STREQ(r.Description, "kvx Files");
    EXPECT_EQ(r.DescriptionLength, 9u);
    EXPECT_STREQ(r.TypeLabel, "kvx");
    EXPECT_EQ(r.SignatureOffset, 4);
    EXPECT_EQ(r.SignatureLength, 8);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.SignatureBytes), 15), kMagic + QByteArray(7, '\0'));
    EXPECT_EQ(r.FormatId, kFirstUserFormatId);
    // FixedSize counts KB, so 8 here becomes the 8192 bytes of the carved file below.
    EXPECT_EQ(r.FixedSize, 8);
    EXPECT_EQ(r.ExactSize, 0);
    EXPECT_EQ(r.Group, 5);
    EXPECT_EQ(r.IsEnabled, 1);
    EXPECT_EQ(r.Reserved, 1);
    EXPECT_EQ(form_->Samples().size(), 10);  // the list stays after a success

    // The first sample is one of the seven holders. A sample without the magic would give the scan
    // nothing to find.
    QByteArray sample = ReadAll(form_->Samples().first());
    auto files = CarveFiles(sample, 50, 200);
    ASSERT_EQ(files.size(), 1u);
    // Start is in sectors, while Size is in bytes and comes from the record, not from the 4096
    // bytes of the sample.
    EXPECT_EQ(files[0].Start, 50u);
    EXPECT_EQ(files[0].Size, 8192u);
    EXPECT_EQ(files[0].TypeLabel, QStringLiteral("kvx"));
    EXPECT_EQ(files[0].Group, 2);
}

TEST_F(AddHeaderAdvancedTest, TooFewSamplesOrTooFewAgreeingWriteNothing)
{
    // All nine agree, so the count alone causes the refusal: 10 - 9 = 1 more is required. The list
    // is kept so that files can be added.
    form_->AddPickedFiles(MakeSamples(9, 9));
    EXPECT_FALSE(form_->ValidateAndAddHeader());
    ASSERT_EQ(boxes_.Shown.size(), 1u);
    EXPECT_EQ(boxes_.Shown[0].Text, QStringLiteral("1 more sample files required."));
    EXPECT_EQ(boxes_.Shown[0].Informative,
              QStringLiteral("You need to provide at least 10 sample files to add a new file header."));
    EXPECT_EQ(form_->Samples().size(), 9);

    form_->OnReset();
    boxes_.Shown.clear();
    // Six of ten is just below the seven that suffice in the test above.
    form_->AddPickedFiles(MakeSamples(10, 6));
    EXPECT_FALSE(form_->ValidateAndAddHeader());
    EXPECT_EQ(boxes_.Texts(), QStringList{QStringLiteral("No Signature Found")});
    EXPECT_TRUE(form_->Samples().isEmpty());  // a failed search empties the list
    EXPECT_EQ(form_->Form()->listWidget->count(), 0);
    EXPECT_EQ(ReadAll(headerFile_), original_);
    EXPECT_EQ(GlobalApp::HeaderDialogError.load(), 0);
}

TEST_F(AddHeaderAdvancedTest, UnreadableSamplesDoNotLowerTheBar)
{
    // All ten hold the magic, so the missing files are the sole reason to refuse.
    QStringList samples = MakeSamples(10, 10);
    form_->AddPickedFiles(samples);
    ASSERT_EQ(form_->Samples().size(), 10);
    // Nine of them vanish after they were listed: one readable sample is no evidence.
    for (int i = 1; i < 10; ++i) ASSERT_TRUE(QFile::remove(samples[i]));
    EXPECT_FALSE(form_->ValidateAndAddHeader());
    EXPECT_EQ(boxes_.Texts(), QStringList{QStringLiteral("Only 1 of the sample files can be read.")});
    EXPECT_EQ(ReadAll(headerFile_), original_);
}

TEST_F(AddHeaderAdvancedTest, PickedFilesAreFilteredWithOneMessagePerReason)
{
    QByteArray content(300, 'a');
    QString a = MakeFile(QStringLiteral("a.JPG"), content);
    QString b = MakeFile(QStringLiteral("b.jpg"), content + "b");  // a prefix of b: not the same
    QString copy = MakeFile(QStringLiteral("copy.jpg"), content);  // same bytes as a
    // 255 and 256 bytes sit on either side of the minimum size.
    QString small = MakeFile(QStringLiteral("small.jpg"), QByteArray(255, 'c'));
    QString edge = MakeFile(QStringLiteral("edge.jpg"), QByteArray(256, 'd'));
    QString other = MakeFile(QStringLiteral("other.png"), QByteArray(400, 'e'));
    QString folder = dir_.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));

    // Four jpg files mismatch but give one message. The folder is reported as a bundle although
    // its extension differs as well.
    form_->AddPickedFiles({other, a, b, copy, edge, folder});
    EXPECT_EQ(form_->Samples(), QStringList{other});
    // other.png is the first acceptable file: it fixes the extension, so the
    // jpg files are mismatches and only that one is listed.
    EXPECT_EQ(boxes_.Texts(),
              (QStringList{QStringLiteral("Some files can't be processed because of file extension mismatch."),
                           QStringLiteral("The item you are trying to add is a bundle (folder that seems like a file) "
                                          "and can't be added")}));
    EXPECT_EQ(boxes_.Shown[0].Title, QStringLiteral("Kestrin"));

    form_->OnReset();
    boxes_.Shown.clear();
    // Within one pick a.JPG and b.jpg go together, so case is ignored here.
    form_->AddPickedFiles({a, b, copy, small, edge});
    EXPECT_EQ(form_->Samples(), (QStringList{a, b, edge}));
    EXPECT_EQ(
        boxes_.Texts(),
        (QStringList{QStringLiteral("Some files can't be processed because they already exist in the list."),
                     QStringLiteral("Some files can't be processed because their size is less than 256 bytes.")}));

    // In a later pick the list's extension counts case: c.jpg against a.JPG.
    boxes_.Shown.clear();
    // Its content is new and its size is large enough, which leaves the extension as the only
    // ground for refusal.
    QString c = MakeFile(QStringLiteral("c.jpg"), QByteArray(500, 'f'));
    form_->AddPickedFiles({c});
    EXPECT_EQ(form_->Samples().size(), 3);
    EXPECT_EQ(boxes_.Texts(),
              QStringList{QStringLiteral("Some files can't be processed because of file extension mismatch.")});

    // A listed file that can no longer be opened is no duplicate of anything.
    form_->OnReset();
    boxes_.Shown.clear();
    QString gone = MakeFile(QStringLiteral("gone.bin"), content);
    form_->AddPickedFiles({gone});
    ASSERT_TRUE(QFile::remove(gone));
    // Same bytes as the removed file, so it would be a duplicate if that one could still be read.
    QString same = MakeFile(QStringLiteral("same.bin"), content);
    form_->AddPickedFiles({same});
    EXPECT_EQ(form_->Samples(), (QStringList{gone, same}));
    EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(AddHeaderAdvancedTest, SizeAndDuplicateRefusalsSetTheirCode)
{
    form_->AddPickedFiles(MakeSamples(10, 10, QStringLiteral("nef")));
    struct Case {
        const char* What;
        QString Size;
        int Unit;
        QString Answer;
        int Code;
        bool Written;
    };
    // The rows share one sample list, which has to survive each refusal. The row that writes comes
    // last, since the final check reads the last record of the file.
    const std::vector<Case> cases = {
        {"2049 MB", QStringLiteral("2049"), 1, QString(), 3, false},
        {"0", QStringLiteral("0"), 0, QString(), 1, false},
        {"declined", QStringLiteral("5"), 1, QString(), 2, false},
        {"2048 MB anyway", QStringLiteral("2048"), 1, QStringLiteral("Add New Header Anyway"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Cleared for each row, or the code of the row before could pass for this one's.
        GlobalApp::HeaderDialogError = 0;
        QByteArray before = ReadAll(headerFile_);
        form_->Form()->lineEdit->setText(c.Size);
        form_->Form()->comboBox->setCurrentIndex(c.Unit);
        boxes_.Answer = c.Answer;
        EXPECT_EQ(form_->ValidateAndAddHeader(), c.Written);
        EXPECT_EQ(GlobalApp::HeaderDialogError.load(), c.Code);
        EXPECT_EQ(ReadAll(headerFile_).size(), before.size() + (c.Written ? qsizetype(kHeaderRecordSize) : 0));
    }
    // 2048 MB is stored in KB: 2048 * 1024 = 2097152.
    EXPECT_EQ(Parse(LastRecordBytes()).FixedSize, 2097152);
}

TEST_F(AddHeaderAdvancedTest, TheHostShowsOneFormAndReportsTheOutcome)
{
    AddHeaderHostWdgt host;
    host.SetBoxRunner(boxes_.Runner());
    // Child widgets count as visible only once their window is shown, so the isVisible checks need
    // this.
    host.show();
    EXPECT_TRUE(host.DonotKnowRadioButton()->isChecked());
    EXPECT_TRUE(host.SampleForm()->isVisible());
    EXPECT_FALSE(host.ManualForm()->isVisible());
    host.KnowRadioButton()->click();
    EXPECT_FALSE(host.DonotKnowRadioButton()->isChecked());
    EXPECT_TRUE(host.ManualForm()->isVisible());
    EXPECT_FALSE(host.SampleForm()->isVisible());
    host.DonotKnowRadioButton()->click();

    host.SampleForm()->AddPickedFiles(MakeSamples(10, 10));
    // The unit is left at its default, which must be MB: 2049 KB would be within the limits.
    host.SampleForm()->Form()->lineEdit->setText(QStringLiteral("2049"));
    host.AddHeaderButton()->click();
    ASSERT_EQ(boxes_.Shown.size(), 1u);
    EXPECT_EQ(boxes_.Shown[0].Text, QStringLiteral("Failed to add new header."));
    EXPECT_EQ(boxes_.Shown[0].Informative,
              QStringLiteral("For adding a new header, put average file size between 1 KB and 2048 MB."));

    boxes_.Shown.clear();
    // The samples are still listed after the refusal, so correcting the size is enough.
    host.SampleForm()->Form()->lineEdit->setText(QStringLiteral("5"));
    host.AddHeaderButton()->click();
    EXPECT_EQ(boxes_.Texts(), QStringList{QStringLiteral("New Header Added Successfully.")});
    // A success is told with the information icon, not a warning's.
    ASSERT_EQ(boxes_.Shown.size(), 1u);
    EXPECT_EQ(boxes_.Shown[0].Icon, QMessageBox::Information);
    // One record in total: the refused first click added nothing.
    EXPECT_EQ(ReadAll(headerFile_).size(), original_.size() + qsizetype(kHeaderRecordSize));
}
