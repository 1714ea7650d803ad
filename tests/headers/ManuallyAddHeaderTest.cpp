/*
 * Fills in the form for adding a file signature by hand, submits it with AddHeader and checks what
 * that leaves behind: one record appended to the header file, or an untouched file and one
 * message. The fixture's base supplies the header file, its bytes before the test and a recorder
 * that takes the place of the message boxes and gives the answers. The base has to be set up
 * before the form, which gets its box runner from that recorder. One test goes on to carve with
 * the new signature, and the last one sends key events to the form.
 */
#include "HeaderFormsTestUtil.h"
#include "ui/setup/headers/ManuallyAddHeaderWdgt.h"
#include "ui_ManuallyAddHeader.h"

#include <QKeyEvent>

using namespace headertest;

namespace {

// The defaults are a set of entries that AddHeader accepts, so a test changes just the fields it
// is about.
struct Entries {
    QString Name = QStringLiteral("Foo"), Extension = QStringLiteral("foo");
    // The combo box counts from 0 and the record's group from 1: index 2 here is stored and carved
    // as group 3.
    int Group = 2;  // Video
    QString Size = QStringLiteral("2048");
    bool InMb = true;
    QString Header = QStringLiteral("01 ff 0c"), Offset = QStringLiteral("4");
};

class ManuallyAddHeaderTest : public HeaderFormTest {
protected:
    void SetUp() override
    {
        HeaderFormTest::SetUp();
        form_ = std::make_unique<ManuallyAddHeaderWdgt>();
        form_->RunBox = boxes_.Runner();
    }
    void TearDown() override
    {
        // The form goes first, the reverse of SetUp, so it is gone before the base class takes
        // down what the form was built on.
        form_.reset();
        HeaderFormTest::TearDown();
    }
    // Sets each widget that an Entries value covers, so nothing from an earlier case in the same
    // test stays in the form.
    void Fill(const Entries& e)
    {
        auto* ui = form_->Form();
        // setText bypasses the validators, as a paste of odd text might; the
        // checks of AddHeader must hold on their own.
        ui->SoftwareNameLineEdit->setText(e.Name);
        ui->FileExtensionLineEdit->setText(e.Extension);
        ui->GroupComboBox->setCurrentIndex(e.Group);
        ui->MaxFileSizeLineEdit->setText(e.Size);
        ui->SizeComboBox->setCurrentIndex(e.InMb ? 1 : 0);
        ui->HeaderLineEdit->setText(e.Header);
        ui->AtOffsetLineEdit->setText(e.Offset);
    }
    std::unique_ptr<ManuallyAddHeaderWdgt> form_;
};

}  // namespace

TEST_F(ManuallyAddHeaderTest, AppendsOneRecordWithTheEnteredFields)
{
    Fill(Entries());
    ASSERT_TRUE(form_->AddHeader()) << boxes_.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(boxes_.Shown.empty());

    QByteArray now = ReadAll(headerFile_);
    ASSERT_EQ(now.size(), original_.size() + qsizetype(kHeaderRecordSize));
    EXPECT_EQ(now.left(original_.size()), original_);
    QByteArray raw = LastRecordBytes();
    auto at = [&](size_t off, size_t len) { return raw.mid(qsizetype(off), qsizetype(len)); };
    using namespace HeaderLayout;
    // The link is eight zero bytes in the file, whatever place the record has in the lists in
    // memory.
    EXPECT_EQ(at(kNext, 8), QByteArray(8, '\0'));
    EXPECT_EQ(at(kDescription, 260), QByteArray("Foo") + QByteArray(257, '\0'));
    // Four bytes are compared though the length, 3 with its high byte first, fills two: the two
    // after it have to be zero as well.
    EXPECT_EQ(at(kDescriptionLength, 4), QByteArray::fromHex("00030000"));
    EXPECT_EQ(at(kTypeLabel, 16), QByteArray("foo") + QByteArray(13, '\0'));
    EXPECT_EQ(at(kTypeLabelLength, 4), QByteArray::fromHex("00030000"));
    // Numbers of several bytes are stored high byte first, so offset 4 ends up in the last byte of
    // its field.
    EXPECT_EQ(at(kSignatureOffset, 4), QByteArray::fromHex("00000004"));
    EXPECT_EQ(at(kSignatureLength, 1), QByteArray::fromHex("03"));
    // Three hex groups give three bytes, and the unused rest of the field is filled with zeros.
    EXPECT_EQ(at(kSignatureBytes, 15), QByteArray::fromHex("01ff0c") + QByteArray(12, '\0'));
    EXPECT_EQ(at(kIsEnabled, 3),
              QByteArray::fromHex("0101") + char(kFirstUserFormatId));  // enabled, reserved, FormatId
    EXPECT_EQ(at(kFixedSize, 4), QByteArray::fromHex("00200000"));      // 2048 MB as KB
    EXPECT_EQ(at(kExactSize, 2), QByteArray::fromHex("0003"));          // fixed size, video

    // The lists were rebuilt from the file, and the entries stay in the form.
    ASSERT_NE(LoadedHeaderLists().RecordsTail, nullptr);
    EXPECT_STREQ(LoadedHeaderLists().RecordsTail->TypeLabel, "foo");
    // 2048 * 1024 KB, the 0x00200000 checked above, now read back from the file as a number.
    EXPECT_EQ(LoadedHeaderLists().ActiveTail->FixedSize, 2097152);
    EXPECT_EQ(form_->Form()->HeaderLineEdit->text(), QStringLiteral("01 ff 0c"));

    // A second record takes the next id.
    Entries second;
    // "foo" is in the list by now, and using it again would bring up the question about a known
    // extension instead of adding at once.
    second.Extension = QStringLiteral("bar");
    // A space after the last group is accepted and adds no byte, hence the length of 2 below.
    second.Header = QStringLiteral("01 ff ");
    Fill(second);
    ASSERT_TRUE(form_->AddHeader());
    HeaderRecord r = Parse(LastRecordBytes());
    EXPECT_EQ(r.FormatId, kFirstUserFormatId + 1);
    EXPECT_EQ(r.SignatureLength, 2);
    EXPECT_EQ(r.SignatureBytes[1], 0xFF);
}

TEST_F(ManuallyAddHeaderTest, RefusesBadEntriesWithTheirMessageAndWritesNothing)
{
    const QString size = QStringLiteral("\nPlease enter file size between 1 KB and 2048 MB");
    const QString format = QStringLiteral("Invalid format of header.\nFollow instructions in left pane.");
    const QString fill = QStringLiteral("\nPlease fill all the entries");
    struct Case {
        const char* What;
        std::function<void(Entries&)> Change;
        QString Message;
    };
    // Each case spoils the default entries in one respect, so its message can have one cause.
    // 2097153 KB is one more than 2048 * 1024, and a header of three bytes at offset 510 would end
    // at 513, past the 512 bytes.
    const std::vector<Case> cases = {
        {"2049 MB", [](Entries& e) { e.Size = QStringLiteral("2049"); }, size},
        {"2097153 KB", [](Entries& e) { e.Size = QStringLiteral("2097153"), e.InMb = false; }, size},
        {"0 KB", [](Entries& e) { e.Size = QStringLiteral("0"), e.InMb = false; }, size},
        {"negative", [](Entries& e) { e.Size = QStringLiteral("-5"); }, size},
        // 4194305 MB is 2^32 + 1024 KB: it must not wrap into range.
        {"wrapping MB", [](Entries& e) { e.Size = QStringLiteral("4194305"); }, size},
        {"01ff", [](Entries& e) { e.Header = QStringLiteral("01ff"); }, format},
        {"1 2", [](Entries& e) { e.Header = QStringLiteral("1 2"); }, format},
        {"one-digit group", [](Entries& e) { e.Header = QStringLiteral("12 3"); }, format},
        {"double space", [](Entries& e) { e.Header = QStringLiteral("01  02"); }, format},
        {"empty header", [](Entries& e) { e.Header.clear(); }, fill},
        {"blank extension", [](Entries& e) { e.Extension = QStringLiteral("  "); }, fill},
        {"header past the sector", [](Entries& e) { e.Offset = QStringLiteral("510"); },
         QStringLiteral("\nPlease enter an offset between 0 and 511 at which the whole header lies within the first "
                        "512 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Emptied for each case, so that the single box counted below belongs to this one.
        boxes_.Shown.clear();
        Entries e;
        c.Change(e);
        Fill(e);
        EXPECT_FALSE(form_->AddHeader());
        ASSERT_EQ(boxes_.Shown.size(), 1u);
        EXPECT_EQ(boxes_.Shown[0].Text, c.Message);
        EXPECT_EQ(boxes_.Shown[0].Title, QStringLiteral("Kestrin Vorlane"));
        EXPECT_TRUE(boxes_.Shown[0].HasParent);
        // Compared inside the loop, so a case that wrote something is named by its trace.
        EXPECT_EQ(ReadAll(headerFile_), original_);
    }
    // 2048 MB at the upper edge and 509 + 3 bytes are fine.
    Entries edge;
    edge.Offset = QStringLiteral("509");
    Fill(edge);
    EXPECT_TRUE(form_->AddHeader());
}

TEST_F(ManuallyAddHeaderTest, AnExistingExtensionAsksFirst)
{
    const QString question = QStringLiteral("File extension already exists in the list.");
    Entries e;
    e.Extension = QStringLiteral(" nef ");  // the label NEF, in another case and with spaces
    Fill(e);
    boxes_.Answer.clear();  // Cancel
    EXPECT_FALSE(form_->AddHeader());
    // Cancel ends the matter: the question is the one box shown, with no error after it.
    ASSERT_EQ(boxes_.Texts(), QStringList{question});
    EXPECT_EQ(ReadAll(headerFile_), original_);

    boxes_.Shown.clear();
    boxes_.Answer = QStringLiteral("Add New Header Anyway");
    EXPECT_TRUE(form_->AddHeader());
    EXPECT_EQ(boxes_.Texts(), QStringList{question});
    EXPECT_EQ(ReadAll(headerFile_).size(), original_.size() + qsizetype(kHeaderRecordSize));

    // A part of a label that names several extensions is no match.
    boxes_.Shown.clear();
    e.Extension = QStringLiteral("JPG");
    Fill(e);
    EXPECT_TRUE(form_->AddHeader());
    EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(ManuallyAddHeaderTest, NoIdPast255)
{
    HeaderRecord last;
    SetHeaderTexts(last, "Last", "LST");
    SetSignature(last, 0, {1, 2, 3});
    // The id takes one byte of the record, so 255 is the highest one and a next id would not fit.
    last.FormatId = 255;
    last.FixedSize = 4;
    ASSERT_TRUE(AppendRecordToHeaderFile(headerFile_, last).Written);
    // The record was appended without the form, so the lists are loaded again to make its id known
    // before the form looks for the next one.
    LoadHeaderFile();
    // Read after the append above: original_ lacks that record and would not match.
    QByteArray before = ReadAll(headerFile_);
    Fill(Entries());
    EXPECT_FALSE(form_->AddHeader());
    EXPECT_EQ(boxes_.Texts(),
              QStringList{QStringLiteral("\nNo more headers can be added: every format number up to 255 is in use")});
    EXPECT_EQ(ReadAll(headerFile_), before);
}

TEST_F(ManuallyAddHeaderTest, TheNextScanCarvesTheNewSignatureAtItsFixedSize)
{
    Entries e;
    e.Size = QStringLiteral("8");
    e.InMb = false;
    e.Header = QStringLiteral("4b 56 52 58 ff 0c");
    Fill(e);
    ASSERT_TRUE(form_->AddHeader());
    // Four filler bytes put the signature at the default offset 4, and the file is found from the
    // first of them, not from the signature. The 20000 bytes behind it are more than the 8 KB
    // entered, so the size of 8 * 1024 = 8192 has to come from the record and not from the end of
    // the data.
    QByteArray file = QByteArray("\x7f\x7f\x7f\x7f", 4) + QByteArray::fromHex("4b565258ff0c") + QByteArray(20000, 'x');
    auto files = CarveFiles(file, 100, 400);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Start, 100u);
    EXPECT_EQ(files[0].Size, 8192u);
    EXPECT_EQ(files[0].TypeLabel, QStringLiteral("foo"));
    EXPECT_EQ(files[0].Group, 3);
}

TEST_F(ManuallyAddHeaderTest, EscapeGoesToTheHostOtherKeysStopAtTheForm)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &escape);
    QCoreApplication::sendEvent(form_.get(), &ret);
    // Qt offers an ignored key event to the parent widget and stops at an accepted one, so this
    // flag decides whether the host gets to see the key.
    EXPECT_FALSE(escape.isAccepted());
    EXPECT_TRUE(ret.isAccepted());

    form_->ResetForm();
    EXPECT_TRUE(form_->Form()->SoftwareNameLineEdit->text().isEmpty());
    EXPECT_EQ(form_->Form()->SizeComboBox->currentText(), QStringLiteral("KB"));
    EXPECT_EQ(form_->Form()->GroupComboBox->currentText(), QStringLiteral("Photos"));
}
