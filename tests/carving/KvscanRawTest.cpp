// kvscan scan --fs raw on a small fixture image: the TSV it prints is compared
// with a committed expected file, and --extract writes the carved files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/TestProcess.h"

namespace {

class KvscanRawTest : public ::testing::Test {
protected:
    // The fixture is made once: zeros, so that no built-in signature matches
    // whatever the parsers become, and two user headers, one with a hostile label.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        image_ = dir_->filePath(QStringLiteral("fixture.img"));
        headers_ = dir_->filePath(QStringLiteral("HeaderFile.cfg"));
        const QString py = QStringLiteral("python3"), fixture = QStringLiteral(KV_CARVE_FIXTURE);
        ASSERT_EQ(Exec(py, {fixture, "image", image_, "4000", "4B56545354303031", "100,1000,3000"}).Status, 0);
        QString second = dir_->filePath(QStringLiteral("second.img"));
        ASSERT_EQ(Exec(py, {fixture, "image", second, "4000", "4B56415544303031", "2000"}).Status, 0);
        // The audio file at 2000 goes into the first image.
        QByteArray a = ReadAll(image_), b = ReadAll(second);
        ASSERT_EQ(a.size(), b.size());
        a.replace(2000 * 512, 8 * 512, b.mid(2000 * 512, 8 * 512));
        QFile out(image_);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(a);
        out.close();
        QString h1 = dir_->filePath(QStringLiteral("h1.cfg"));
        ASSERT_EQ(
            Exec(py, {fixture, "header", KV_DEFAULT_HEADER_FILE, h1, "4B56545354303031", "4", "0", "LABEL"}).Status, 0);
        ASSERT_EQ(Exec(py, {fixture, "header", h1, headers_, "4B56415544303031", "2", "0", "../ESC", "5"}).Status, 0);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static QStringList ScanArgs(const QStringList& extra = {})
    {
        return QStringList{"scan", "--fs", "raw", "--headers", headers_} + extra + QStringList{image_};
    }
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString image_, headers_;
};

}  // namespace

TEST_F(KvscanRawTest, PrintsTheExpectedRowsAndTheSpeeds)
{
    ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), ScanArgs());
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    QByteArray golden = ReadAll(QStringLiteral(KV_GOLDEN_DIR "/raw_fixture.tsv"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(r.Out.toStdString(), golden.toStdString());
    EXPECT_TRUE(r.Err.contains("Total 14 KB in 4 File(s) in 2 Folder(s)")) << r.Err.toStdString();
    // The source is read once: the plain-read comparison only on request.
    EXPECT_TRUE(r.Err.contains("kvscan: carving ")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("plain read")) << r.Err.toStdString();
    ProcessResult timed = Exec(QStringLiteral(KV_KVSCAN), ScanArgs({"--plain-read"}));
    ASSERT_EQ(timed.Status, 0) << timed.Err.toStdString();
    EXPECT_EQ(timed.Out.toStdString(), golden.toStdString());
    EXPECT_TRUE(timed.Err.contains("MB/s, ratio")) << timed.Err.toStdString();

    ProcessResult part = Exec(QStringLiteral(KV_KVSCAN), ScanArgs({"--start", "500", "--count", "2000"}));
    ASSERT_EQ(part.Status, 0);
    EXPECT_TRUE(part.Out.contains("\t1000.LABEL\t"));
    EXPECT_TRUE(part.Out.contains("\t2000.../ESC\t") || part.Out.contains("\t2000...ESC\t")) << part.Out.toStdString();
    EXPECT_FALSE(part.Out.contains("100.LABEL\t"));
    EXPECT_FALSE(part.Out.contains("3000.LABEL"));
}

TEST_F(KvscanRawTest, ExtractsEveryCarvedFileWithoutOverwriting)
{
    QString out = dir_->filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), ScanArgs({"--extract", out}));
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    QByteArray img = ReadAll(image_);
    QByteArray first = ReadAll(out + QStringLiteral("/Root/Photos/LABEL/1000.LABEL"));
    EXPECT_EQ(first, img.mid(1000 * 512, 4096));
    // The hostile label stays one folder inside the destination.
    // As Recover names folders: "/" becomes "-" and a leading "." too.
    QByteArray audio = ReadAll(out + QStringLiteral("/Root/Audio/-.-ESC/2000...ESC"));
    EXPECT_EQ(audio, img.mid(2000 * 512, 2048));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/Root/ESC")));

    // A second extraction into the same folder gets numbered names: a
    // carved file's taken name takes its first sector before the extension.
    QFile::resize(out + QStringLiteral("/Root/Photos/LABEL/100.LABEL"), 10);
    ProcessResult again = Exec(QStringLiteral(KV_KVSCAN), ScanArgs({"--extract", out}));
    ASSERT_EQ(again.Status, 0) << again.Err.toStdString();
    EXPECT_EQ(QFile(out + QStringLiteral("/Root/Photos/LABEL/100.LABEL")).size(), 10);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/Root/Photos/LABEL/100100.LABEL")), img.mid(100 * 512, 4096));
    EXPECT_TRUE(again.Out.contains("\tRoot/Photos/LABEL/100100.LABEL\n")) << again.Out.toStdString();
    int files = 0;
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    EXPECT_EQ(files, 8);
}

TEST_F(KvscanRawTest, FailuresAreReportedNotHidden)
{
    ProcessResult missing =
        Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "raw", dir_->filePath(QStringLiteral("none.img"))});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(missing.Err.contains("cannot open"));
    ProcessResult noHeaders = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "raw", "--headers",
                                                               dir_->filePath(QStringLiteral("none.cfg")), image_});
    EXPECT_EQ(noHeaders.Status, 1);
    EXPECT_TRUE(noHeaders.Err.contains("cannot be opened")) << noHeaders.Err.toStdString();
    EXPECT_EQ(Exec(QStringLiteral(KV_KVSCAN), {"scan", "--start", "x", image_}).Status, 2);
}
