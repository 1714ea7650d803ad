/*
 * Turns mountinfo text into a list of mounts and looks mounts up in it by device number. Load and
 * FromText both go through ParseMountInfo, which cuts the text into lines, the lines into words,
 * and decodes the escaped ones. The entries keep the order of the text, and MountPointOf relies on
 * it when a device is mounted more than once.
 */
#include "platform/MountTable.h"

#include "platform/SysBlock.h"
#include "platform/SystemRoot.h"

#include <charconv>

namespace {

// The words are views into line, so they live no longer than the text behind it.
std::vector<std::string_view> SplitBlanks(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t b = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > b) words.push_back(line.substr(b, i - b));
    }
    return words;
}

// The whole of s must be a number that fits: "8x", "-1" and an empty string are refused.
bool ParseUnsigned(std::string_view s, unsigned& v)
{
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string DecodeMountEscapes(std::string_view t)
{
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        // The kernel writes blank, tab, line end and backslash as \ooo.
        if (t[i] == '\\' && t.size() - i >= 4 && IsOctal(t[i + 1]) && IsOctal(t[i + 2]) && IsOctal(t[i + 3])) {
            // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank; \777 would give 511, which is no byte,
            // so its backslash is kept as text.
            int v = (t[i + 1] - '0') * 64 + (t[i + 2] - '0') * 8 + (t[i + 3] - '0');
            if (v <= 255) {
                out.push_back(static_cast<char>(v));
                i += 4;
                continue;
            }
        }
        out.push_back(t[i]);
        ++i;
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    // Line: id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::vector<MountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Split before decoding: a blank within a path is still \040 here and cannot cut the path
        // in two.
        std::vector<std::string_view> w = SplitBlanks(line);
        if (w.size() < 7) continue;
        MountEntry e;
        std::string_view dev = w[2];
        size_t colon = dev.find(':');
        if (colon == std::string_view::npos || !ParseUnsigned(dev.substr(0, colon), e.Major) ||
            !ParseUnsigned(dev.substr(colon + 1), e.Minor))
            continue;
        e.Root = DecodeMountEscapes(w[3]);
        e.MountPoint = DecodeMountEscapes(w[4]);
        // The optional fields vary in number, so the "-" that ends them is searched for from word
        // 6 on. Without a "-" the type and source stay empty.
        size_t sep = 6;
        while (sep < w.size() && w[sep] != "-") ++sep;
        if (sep + 1 < w.size()) e.FsType = std::string(w[sep + 1]);
        if (sep + 2 < w.size()) e.Source = DecodeMountEscapes(w[sep + 2]);
        entries.push_back(std::move(e));
    }
    return entries;
}

MountTable MountTable::Load() { return FromText(ReadSysText(SystemRoot::Path("/proc/self/mountinfo"), 16u << 20)); }

MountTable MountTable::FromText(std::string_view text)
{
    MountTable t;
    t.entries_ = ParseMountInfo(text);
    return t;
}

std::string MountTable::MountPointOf(unsigned major, unsigned minor) const
{
    const MountEntry* any = nullptr;
    for (const MountEntry& e : entries_) {
        if (e.Major != major || e.Minor != minor) continue;
        if (e.Root == "/") return e.MountPoint;
        // Kept in case no mount of the file system's root follows.
        if (!any) any = &e;
    }
    return any ? any->MountPoint : std::string();
}

bool MountTable::IsMounted(unsigned major, unsigned minor) const
{
    for (const MountEntry& e : entries_)
        if (e.Major == major && e.Minor == minor) return true;
    return false;
}
