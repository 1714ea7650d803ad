#pragma once
// Shared set-up of the add-header form tests: a writable copy of the default
// header file as GlobalApp::HeaderFilePath, a recorder that answers the
// forms' message boxes, and a scan of an image in memory.

#include "app/shared/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "ui/setup/headers/AddHeaderCommon.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "platform/Source.h"
#include "tests/TestProcess.h"
#include "tests/setup/AdvanceTestUtil.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace headertest {

struct ShownBox {
    QMessageBox::Icon Icon;
    QString Title, Text, Informative;
    bool HasParent;
};

// Records every box; a question box is answered with Answer (a button text,
// or empty for Cancel).
struct BoxRecorder {
    std::vector<ShownBox> Shown;
    QString Answer;
    AddHeaderBoxRunner Runner()
    {
        return [this](QMessageBox& box) {
            Shown.push_back(
                {box.icon(), box.windowTitle(), box.text(), box.informativeText(), box.parent() != nullptr});
            QAbstractButton* press = box.button(QMessageBox::Cancel);
            for (QAbstractButton* b : box.buttons())
                if (!Answer.isEmpty() && b->text() == Answer) press = b;
            if (press && box.buttons().size() > 1) press->click();
        };
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const auto& b : Shown) out << b.Text;
        return out;
    }
};

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class HeaderFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        headerFile_ = dir_.filePath(QStringLiteral("HeaderFile.cfg"));
        original_ = ReadAll(QStringLiteral(KV_DEFAULT_HEADER_FILE));
        ASSERT_EQ(original_.size() % qsizetype(kHeaderRecordSize), 0);
        ASSERT_GT(original_.size(), 0);
        ASSERT_TRUE(WriteAll(headerFile_, original_));
        savedPath_ = GlobalApp::HeaderFilePath;
        GlobalApp::HeaderFilePath = headerFile_;
        GlobalApp::HeaderDialogError = 0;
        LoadHeaderFile();
    }
    void TearDown() override
    {
        GlobalApp::HeaderFilePath = savedPath_;
        FreeHeaderLists();
        SourceCache::Instance().Clear();
    }
    // The last record of the header file, parsed, and its raw bytes.
    QByteArray LastRecordBytes() const
    {
        QByteArray all = ReadAll(headerFile_);
        return all.right(qsizetype(kHeaderRecordSize));
    }
    static HeaderRecord Parse(const QByteArray& b)
    {
        return ParseHeaderRecord(ByteView(b.constData(), size_t(b.size())));
    }
    // Carves an image of sectors x 512 bytes, content placed at the start of
    // the given sector, with the header lists as they are.
    std::vector<MemoryCarveSink::Item> CarveFiles(const QByteArray& content, uint64_t atSector, uint64_t sectors)
    {
        std::vector<uint8_t> img(sectors * 512, 0);
        std::memcpy(img.data() + atSector * 512, content.constData(), size_t(content.size()));
        return advtest::CarveImage(std::move(img), 0, sectors);
    }
    QTemporaryDir dir_;
    QString headerFile_, savedPath_;
    QByteArray original_;
    BoxRecorder boxes_;
};

}  // namespace headertest
