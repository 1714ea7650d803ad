/*
 * Turns a record into the places its signature is compared, and a linked list of records into the
 * order they are tried. DispatchOrder asks SignatureImplies whether a later record is a narrower
 * case of a general one, and that test uses the first form SignatureForms gives each. Records are
 * only read; forms and order point into them, so the records must outlive both.
 */
#include "carving/SignatureRules.h"

#include "carving/FormatParser.h"

#include <cstring>
#include <functional>

namespace {

// A plain picture after its application header, size word and frame: the
// version 2 opcode with the header opcode, or the version 1 opcode and version.
constexpr int32_t kPictVersionAt = kPictLead + 10;
constexpr uint8_t kPictVersion2[] = {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
constexpr uint8_t kPictVersion1[] = {0x11, 0x01};

}  // namespace

std::vector<SignatureForm> SignatureForms(const HeaderRecord& rec, bool storedOffsets)
{
    const int32_t offset = storedOffsets ? rec.SignatureOffset : EffectiveSignatureOffset(rec);
    std::vector<SignatureForm> forms{{offset, rec.SignatureLength, rec.SignatureBytes}};
    if (rec.FormatId == kPictFormatId) {
        // Both arrays have static storage, so the pointers stay valid after the return.
        forms.push_back({kPictVersionAt, int8_t(sizeof kPictVersion2), kPictVersion2});
        forms.push_back({kPictVersionAt, int8_t(sizeof kPictVersion1), kPictVersion1});
    }
    return forms;
}

bool SignatureImplies(const HeaderRecord& specific, const HeaderRecord& general)
{
    const SignatureForm g = SignatureForms(general).front(), s = SignatureForms(specific).front();
    if (g.Length <= 0) return true;
    // With general 2 bytes at 0 and specific 4 bytes at 0, 0 > 4 - 2 is false and the bytes are
    // compared; general at 3 gives 3 > 2 and is refused. A general signature longer than the
    // specific one makes the right side negative, so it is refused too.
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
    // Pushes a record only after those it yields to: for G, X, S, where G is general and only S
    // implies it, the order becomes S, G, X.
    std::function<void(size_t)> place = [&](size_t i) {
        placed[i] = 1;  // before its yields, so that no record is visited twice
        const FormatParserEntry* e = FormatParserFor(list[i]->FormatId);
        if (e && e->General)
            for (size_t j = i + 1; j < list.size(); ++j)
                if (!placed[j] && list[j]->FormatId < kFirstUserFormatId && SignatureImplies(*list[j], *list[i]))
                    place(j);
        order.push_back(list[i]);
    };
    for (size_t i = 0; i < list.size(); ++i)
        if (!placed[i]) place(i);
    return order;
}
