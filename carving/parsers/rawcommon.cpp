#include "carving/parsers/rawcommon.h"

#include <cstring>

namespace rawfmt {

SectorWindow::SectorWindow(RawFileSys& fs, const QString& path, uint64_t firstSector, uint32_t sectors)
    : fs_(fs), path_(path), first_(firstSector), buf_(static_cast<size_t>(sectors) * fs.SectorSize, 0)
{
}

bool SectorWindow::Load(uint64_t pos)
{
    loaded_ = false;
    const uint32_t s = fs_.SectorSize ? fs_.SectorSize : 512;
    uint64_t rel = pos / s;
    if (buf_.empty() || rel > UINT64_MAX - first_) return false;
    std::memset(buf_.data(), 0, buf_.size());
    if (fs_.ReadSectors(path_, first_ + rel, buf_.data(), static_cast<uint32_t>(buf_.size())) <= 0) return false;
    base_ = rel * s;
    loaded_ = true;
    return true;
}

uint16_t SectorWindow::U16(uint64_t pos, int order) const
{
    if (!Holds(pos, 2)) return 0;
    return order == kBig ? View().be16(pos - base_) : View().le16(pos - base_);
}

uint32_t SectorWindow::U32(uint64_t pos, int order) const
{
    if (!Holds(pos, 4)) return 0;
    return order == kBig ? View().be32(pos - base_) : View().le32(pos - base_);
}

IfdEntry ReadEntry(const SectorWindow& w, uint64_t pos, int order)
{
    IfdEntry e;
    e.tag = w.U16(pos, order);
    e.type = w.U16(pos + 2, order);
    e.count = w.U32(pos + 4, order);
    e.value = w.U32(pos + 8, order);
    return e;
}

ByteView ValueBytes(const SectorWindow& w, SectorWindow& spare, uint64_t pos, uint64_t len)
{
    if (w.Holds(pos, len)) return w.Bytes(pos, len);
    if (spare.Ensure(pos, len)) return spare.Bytes(pos, len);
    return {};
}

unsigned TiffTypeUnit(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

uint64_t TiffValueBytes(uint16_t type, uint32_t count)
{
    return static_cast<uint64_t>(count) * TiffTypeUnit(type);
}

void MakerModelText::AddMake(ByteView value, uint32_t maxLength)
{
    met_ = true;
    const uint64_t l = value.size();
    if (l < 1 || l > maxLength || l > sizeof(buf_)) return;
    std::memcpy(buf_, value.data(), l - 1);
    buf_[l - 1] = ' ';
    length_ = static_cast<uint32_t>(l);
}

void MakerModelText::AddModel(ByteView value)
{
    met_ = true;
    const uint64_t l = value.size();
    if (l == 0 || length_ + l > 127) return;
    std::memcpy(buf_ + length_, value.data(), l);
    length_ += static_cast<uint32_t>(l);
}

bool MakerModelText::StartsWith(std::string_view text) const
{
    return text.size() <= sizeof(buf_) && std::memcmp(buf_, text.data(), text.size()) == 0;
}

QString MakerModelText::Text() const
{
    size_t n = 0;
    while (n < sizeof(buf_) && buf_[n]) ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(buf_), static_cast<qsizetype>(n));
}

QByteArray CompactDate(const QByteArray& dateValue)
{
    QByteArray out;
    const qsizetype n = std::min<qsizetype>(dateValue.size(), 32);
    for (qsizetype i = 0; i < n; ++i) {
        char c = dateValue.at(i);
        if (c == 0) break;
        if (c == ' ' || c == '-' || c == ':') continue;
        out.append(c);
    }
    return out.left(31);
}

void AppendDimensions(QString& text, uint32_t width, uint32_t height)
{
    if (width >= 1 && width <= 9999 && height >= 1 && height <= 9999)
        text += QStringLiteral("(%1x%2)").arg(width).arg(height);
}

void AddPhotoText(RawFileSys& fs, FoundFileInfo& info, bool hasDate, const QByteArray& dateValue,
                  const QString& makerModel, uint32_t width, uint32_t height)
{
    QString dateText;
    if (hasDate) {
        RawFileSys::SetCompactDate(info, CompactDate(dateValue));
        dateText = QString::fromLatin1(dateValue.constData(), qstrnlen(dateValue.constData(), dateValue.size()));
    }
    fs.AppendPhotoInfoText(makerModel, width, height, dateText);
}

}  // namespace rawfmt
