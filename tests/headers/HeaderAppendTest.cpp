// An append that the system refuses: a write cut short by the file-size limit
// (a real short write from the kernel, whoever runs the test), and a header
// file on a read-only FUSE mount (file modes do not stop root, a read-only
// mount does). Either way the add fails visibly and the file keeps its bytes.
#include "HeaderFormsTestUtil.h"
#include "ui/setup/headers/ManuallyAddHeaderWdgt.h"
#include "ui_ManuallyAddHeader.h"
#ifdef KV_FAULTY_FUSE
#include "tests/failing_media/FaultyMedia.h"
#endif

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace headertest;

namespace {

class HeaderAppendTest : public HeaderFormTest {
protected:
    void SetUp() override
    {
        HeaderFormTest::SetUp();
        form_ = std::make_unique<ManuallyAddHeaderWdgt>();
        form_->RunBox = boxes_.Runner();
        auto* ui = form_->Form();
        ui->SoftwareNameLineEdit->setText(QStringLiteral("Foo"));
        ui->FileExtensionLineEdit->setText(QStringLiteral("foo"));
        ui->MaxFileSizeLineEdit->setText(QStringLiteral("16"));
        ui->HeaderLineEdit->setText(QStringLiteral("01 ff 0c"));
        ui->AtOffsetLineEdit->setText(QStringLiteral("4"));
    }
    void TearDown() override
    {
        form_.reset();
        HeaderFormTest::TearDown();
    }
    void ExpectVisibleFailure(const char* why)
    {
        ASSERT_EQ(boxes_.Shown.size(), 1u);
        EXPECT_EQ(boxes_.Shown[0].Text, QStringLiteral("\nThe new header could not be added."));
        EXPECT_TRUE(boxes_.Shown[0].Informative.contains(QLatin1String(why)))
            << boxes_.Shown[0].Informative.toStdString();
        EXPECT_EQ(boxes_.Shown[0].Icon, QMessageBox::Warning);
    }
    std::unique_ptr<ManuallyAddHeaderWdgt> form_;
};

// Lowers the file-size limit for the life of the object.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved;
        lower.rlim_cur = bytes;
        Ok = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    bool Ok = false;
};

}  // namespace

TEST_F(HeaderAppendTest, AShortWriteIsCutBackAndReported)
{
    const int before = ActiveHeaderRecordCount();
    bool added;
    {
        // Room for 100 bytes of the record: the kernel writes those and stops.
        FileSizeLimit limit(rlim_t(original_.size()) + 100);
        ASSERT_TRUE(limit.Ok);
        added = form_->AddHeader();
    }
    EXPECT_FALSE(added);
    ExpectVisibleFailure("only 100 of 321 bytes were written");
    EXPECT_EQ(ReadAll(headerFile_), original_);
    EXPECT_EQ(ActiveHeaderRecordCount(), before);

    // With the limit gone the same entries go in.
    boxes_.Shown.clear();
    EXPECT_TRUE(form_->AddHeader());
    EXPECT_EQ(ReadAll(headerFile_).size(), original_.size() + qsizetype(kHeaderRecordSize));
}

TEST_F(HeaderAppendTest, AFailedWriteAtTheLimitLeavesTheFileAlone)
{
    FileSizeLimit limit(rlim_t(original_.size()));
    ASSERT_TRUE(limit.Ok);
    HeaderRecord r;
    SetHeaderTexts(r, "X", "X");
    HeaderAppendResult result = AppendRecordToHeaderFile(headerFile_, r);
    EXPECT_FALSE(result.Written);
    EXPECT_TRUE(result.Restored);
    EXPECT_FALSE(result.Message.isEmpty());
    EXPECT_EQ(ReadAll(headerFile_), original_);
    EXPECT_FALSE(AppendRecordToHeaderFile(dir_.filePath(QStringLiteral("missing/HeaderFile.cfg")), r).Written);
}

TEST_F(HeaderAppendTest, AHeaderFileOnAReadOnlyMountIsNotChanged)
{
#ifndef KV_FAULTY_FUSE
    GTEST_SKIP() << "built without FUSE";
#else
    // No sector fails: the mount only serves the header file read-only.
    std::optional<FaultyMount> readOnly;
    readOnly.emplace(headerFile_, std::set<uint64_t>{999999999}, dir_.filePath(QStringLiteral("ro")));
    if (!readOnly->Why().empty()) GTEST_SKIP() << readOnly->Why();
    const QString served = readOnly->Image();

    GlobalApp::HeaderFilePath = served;
    LoadHeaderFile();
    const int before = ActiveHeaderRecordCount();
    EXPECT_GT(before, 0);
    const bool added = form_->AddHeader();
    const QByteArray after = ReadAll(served);
    GlobalApp::HeaderFilePath = headerFile_;
    readOnly.reset();

    EXPECT_FALSE(added);
    ExpectVisibleFailure("cannot be opened for writing");
    EXPECT_EQ(after, original_);
    EXPECT_EQ(ReadAll(headerFile_), original_);
    EXPECT_EQ(ActiveHeaderRecordCount(), before);
#endif
}
