/*
 * Puts a test file into a small disk image, runs one size parser on that image and gathers what it
 * reports. Plant writes the image into the test's temporary folder, and Parse opens it through the
 * SourceCache that the whole process shares. TearDown therefore empties the cache after each test,
 * before the folder goes. The byte builders at the end let tests write fields of known width and
 * byte order.
 */
#include "tests/formats_other/FormatFixture.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <random>

void FormatFixture::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    // A global that other code can change, so each test starts from the same value.
    GlobalApp::CdRawMode = false;
}

void FormatFixture::TearDown() { SourceCache::Instance().Clear(); }

bool FormatFixture::HaveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

QByteArray FormatFixture::RunTool(const QString& program, const QStringList& args, const QString& output)
{
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    // Error output joins standard output, so the readAll below puts the tool's own message into
    // the failure text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits up to ten minutes. ADD_FAILURE doesn't stop the test, so the caller goes on with an
    // empty array.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAll().toStdString();
        return {};
    }
    QFile f(FilePath(output));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString FormatFixture::Plant(const QByteArray& file, uint64_t sector, uint32_t tail)
{
    // Counting up gives each image its own path, so one path never stands for two contents within
    // a test.
    QString path = FilePath(QStringLiteral("image%1.img").arg(++images_));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    // The default sector 16 puts 8192 noise bytes in front. Fixed seeds make a failing image
    // repeatable.
    f.write(Noise(int(sector * 512), 11));
    f.write(file);
    f.write(Noise(int(tail), 13));
    return path;
}

ParseOutcome FormatFixture::Parse(SizeParser parser, const QString& image, uint64_t sector, int variant)
{
    ParseOutcome out;
    RawFileSys engine;
    engine.Src = SourceCache::Instance().Get(image.toStdString());
    ParseArgs args;
    // The parser writes through this pointer straight into out.
    args.SizeIsExact = &out.SizeIsExact;
    args.Variant = variant;
    out.Recognised = (engine.*parser)(out.Info, image, sector, args);
    out.InfoText = engine.CarvedInfoText;
    out.EpsState = engine.EpsState;
    return out;
}

QByteArray Be16(uint32_t v) { return Bytes({int((v >> 8) & 0xFF), int(v & 0xFF)}); }
QByteArray Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
QByteArray Be64(uint64_t v) { return Be32(uint32_t(v >> 32)) + Be32(uint32_t(v)); }
QByteArray Le16(uint32_t v) { return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
QByteArray Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes) out.append(char(b));
    return out;
}

QByteArray Noise(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    QByteArray out(n, 0);
    for (int i = 0; i < n; ++i) out[i] = char(rng() & 0xFF);
    return out;
}
