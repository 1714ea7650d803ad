#pragma once
// Shared helpers of the advanced-settings tests: mouse events with chosen
// buttons, a recorder that answers message boxes, and header files made from
// the generated default plus user records.

#include "app/shared/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "carving/headers/HeaderFile.h"
#include "platform/Source.h"
#include "carving/headers/HeaderRecord.h"
#include "tests/app/AppTestUtil.h"
#include "ui/setup/headers/AddHeaderCommon.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>
#include <ostream>
#include <vector>

namespace advtest {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Records the text and informative text of every box it is handed.
struct BoxRecorder {
    QStringList Shown;
    AddHeaderBoxRunner Runner()
    {
        return [this](QMessageBox& box) { Shown << box.text() + QStringLiteral(" / ") + box.informativeText(); };
    }
    QStringList Take() { return std::exchange(Shown, {}); }
};

inline std::vector<HeaderRecord> DefaultRecords()
{
    QFile f(QStringLiteral(KV_DEFAULT_HEADER_FILE));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return ParseHeaderFile(ByteView(bytes.constData(), size_t(bytes.size()))).Records;
}

inline HeaderRecord UserRecord(const char* description, const char* label, uint8_t id, uint8_t group, int32_t kb)
{
    HeaderRecord r;
    SetHeaderTexts(r, description, label);
    SetSignature(r, 0, {0xAB, 0xCD, id});
    r.FormatId = id;
    r.Group = group;
    r.FixedSize = kb;
    r.ExactSize = 0;
    r.IsEnabled = 1;
    return r;
}

inline bool WriteHeaderFile(const QString& path, const std::vector<HeaderRecord>& records)
{
    QByteArray bytes;
    for (const HeaderRecord& r : records) {
        uint8_t out[kHeaderRecordSize];
        SerializeHeaderRecord(r, out);
        bytes.append(reinterpret_cast<const char*>(out), qsizetype(kHeaderRecordSize));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The enabled flags of a list, in order.
inline std::vector<uint8_t> EnabledFlags(const HeaderRecord* head)
{
    std::vector<uint8_t> out;
    for (const HeaderRecord* r = head; r; r = r->Next) out.push_back(r->IsEnabled);
    return out;
}

inline HeaderRecord* FindRecord(HeaderRecord* head, uint8_t id)
{
    for (HeaderRecord* r = head; r; r = r->Next)
        if (r->FormatId == id) return r;
    return nullptr;
}

// The files the carving engine finds in an image held in memory, over the
// sectors first to end, with the active header list as it is.
inline std::vector<MemoryCarveSink::Item> CarveImage(std::vector<uint8_t> image, uint64_t first, uint64_t end)
{
    const std::string path = "/mem/advtest.img";
    SourceCache::Instance().Register(path, std::make_shared<MemorySource>(std::move(image)));
    MemoryCarveSink sink;
    RawFileSys engine;
    engine.Sink = &sink;
    engine.PreviewSetting = [] { return false; };
    engine.CarveSectors(first, end, QString::fromStdString(path));
    SourceCache::Instance().Forget(path);
    std::vector<MemoryCarveSink::Item> files;
    for (const auto& item : sink.Items())
        if (!item.IsFolder) files.push_back(item);
    return files;
}

}  // namespace advtest
