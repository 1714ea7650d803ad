#include "carving/SignatureRules.h"

#include "carving/FormatParser.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Version 1 pictures: the one-byte version opcode and version 1.
constexpr uint8_t kPictVersion1[] = {0x11, 0x01};

} // namespace

std::vector<SignatureForm> SignatureForms(const HeaderRecord& rec, bool storedOffsets)
{
    const int32_t offset = storedOffsets ? rec.SignatureOffset : EffectiveSignatureOffset(rec);
    std::vector<SignatureForm> forms{{offset, rec.SignatureLength, rec.SignatureBytes}};
    if (rec.FormatId == kQuickDrawPictFormatId && !IsUserRecord(rec)) {
        forms[0].Offset += kQuickDrawPictLead;
        forms.push_back({kQuickDrawPictLead + offset, int8_t(sizeof kPictVersion1), kPictVersion1});
    }
    return forms;
}

int32_t SignatureReach(const HeaderRecord& rec, bool storedOffsets)
{
    int32_t reach = 0;
    for (const SignatureForm& f : SignatureForms(rec, storedOffsets))
        reach = std::max(reach, f.Offset + std::max<int32_t>(f.Length, 0));
    return reach;
}

bool SignatureImplies(const HeaderRecord& specific, const HeaderRecord& general)
{
    const SignatureForm g = SignatureForms(general).front(), s = SignatureForms(specific).front();
    if (g.Length <= 0) return true;
    if (s.Length < 0 || g.Offset < s.Offset || g.Offset - s.Offset > s.Length - g.Length) return false;
    return std::memcmp(g.Bytes, s.Bytes + (g.Offset - s.Offset), static_cast<size_t>(g.Length)) == 0;
}

std::vector<HeaderRecord*> DispatchOrder(HeaderRecord* head)
{
    std::vector<HeaderRecord*> list;
    for (HeaderRecord* r = head; r; r = r->Next) list.push_back(r);
    std::vector<HeaderRecord*> order;
    order.reserve(list.size());
    std::vector<char> placed(list.size(), 0);
    std::function<void(size_t)> place = [&](size_t i) {
        placed[i] = 1;  // before its yields, so that no record is visited twice
        const FormatParserEntry* e = IsUserRecord(*list[i]) ? nullptr : FormatParserFor(list[i]->FormatId);
        if (e && e->General)
            for (size_t j = i + 1; j < list.size(); ++j)
                if (!placed[j] && !IsUserRecord(*list[j]) && SignatureImplies(*list[j], *list[i])) place(j);
        order.push_back(list[i]);
    };
    for (size_t i = 0; i < list.size(); ++i)
        if (!placed[i]) place(i);
    return order;
}
