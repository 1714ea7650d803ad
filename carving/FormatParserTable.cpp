// The built-in FormatIds, each with its size parser and the extra argument
// the parser receives. User records' ids take the record's fixed size instead.
#include "carving/FormatParser.h"

#include "carving/RawFileSys.h"
#include "carving/headers/HeaderRecord.h"

namespace {

using R = RawFileSys;
constexpr ParserArg None = ParserArg::None;
constexpr ParserArg Preview = ParserArg::PreviewOnly;
constexpr ParserArg Exact = ParserArg::SizeIsExact;
constexpr ParserArg Var = ParserArg::Variant;

// clang-format off
constexpr FormatParserEntry kTable[] = {
    {  0, &R::GetNefSize,             Preview, 0, false},
    {  1, &R::GetNefSize,             Preview, 0, false},
    {  2, &R::GetCrwSize,             Preview, 0, false},
    {  3, &R::GetCr2Size,             Preview, 0, false},
    {  4, &R::GetOrfSize,             Preview, 0, false},
    {  5, &R::GetSonySr2Size,         Preview, 0, false},
    {  6, &R::GetSonyArwSize,         Preview, 0, false},
    {  7, &R::GetKodakRawSize,        Var,     1, false},
    {  8, &R::GetKodakRawSize,        Var,     3, false},
    {  9, &R::GetKodakPreviewEndSize, None,    0, false},
    { 10, &R::GetKodakRawSize,        Var,     2, false},
    { 11, &R::GetRafSize,             Preview, 0, false},
    { 12, &R::GetMrwSize,             Preview, 0, false},
    { 13, &R::GetPefSize,             Preview, 0, false},
    { 14, &R::GetX3fSize,             None,    0, false},
    { 15, &R::GetErfSize,             Preview, 0, false},
    { 16, &R::GetJpegSize,            Exact,   0, true},   // any JPEG stream
    { 17, &R::GetTiffSize,            None,    0, true},   // any TIFF without SubIFDs or DNGVersion
    { 18, &R::GetTiffSize,            None,    0, true},
    { 19, &R::GetBmpSize,             None,    0, false},
    { 20, &R::GetGifSize,             None,    0, false},
    { 21, &R::GetPngSize,             None,    0, false},
    { 22, &R::GetWavSize,             None,    0, false},
    { 23, &R::GetMp3Size,             Exact,   0, false},
    { 24, &R::GetMp3Size,             Exact,   0, false},
    { 25, &R::GetAiffSize,            Exact,   0, false},
    { 26, &R::GetRpsSize,             None,    0, false},
    { 27, &R::GetMidiSize,            None,    0, false},
    { 28, &R::GetMp4Size,             Var,     1, false},
    { 29, &R::GetAuSize,              None,    0, true},   // any .snd header
    { 30, &R::GetOggSize,             Exact,   0, false},
    { 31, &R::GetAsfSize,             Var,     1, false},
    { 32, &R::GetAviSize,             None,    0, true},   // any AVI, DivX included
    { 33, &R::GetAsfSize,             Var,     0, false},
    { 34, &R::GetMp4Size,             Var,     0, true},   // the isom/mp4x group takes many ftyp files
    { 35, &R::GetMp4Size,             Var,     2, false},
    { 36, &R::GetMp4Size,             Var,     3, false},
    { 37, &R::GetMovSize,             Exact,   0, false},
    { 38, &R::GetMovSize,             Exact,   0, false},
    { 39, &R::GetMovSize,             Exact,   0, false},
    { 40, &R::GetMovSize,             Exact,   0, false},
    { 41, &R::GetMovSize,             Exact,   0, false},
    { 42, &R::GetMovSize,             Exact,   0, false},
    { 43, &R::GetMovSize,             Exact,   0, false},
    { 44, &R::GetMovSize,             Exact,   0, false},
    { 45, &R::GetMovSize,             Exact,   0, false},
    { 46, &R::GetMovSize,             Exact,   0, false},
    { 47, &R::GetMpegSize,            Exact,   0, true},   // any program stream
    { 48, &R::GetMpegSize,            Exact,   0, false},
    { 49, &R::GetDngSize,             Preview, 0, false},
    { 50, &R::GetDngSize,             Preview, 0, false},
    { 51, &R::GetPanasonicRawSize,    Exact,   0, false},
    { 52, &R::GetMefSize,             None,    0, false},
    { 53, &R::GetNrwSize,             Preview, 0, false},
    { 54, &R::GetPsdSize,             None,    0, false},
    { 55, &R::GetInddSize,            None,    0, false},
    { 56, &R::GetJp2Size,             None,    0, false},
    { 57, &R::GetSonySrfSize,         Preview, 0, false},
    { 58, &R::GetDvSize,              Exact,   0, false},
    { 59, &R::GetRmSize,              None,    0, false},
    { 60, &R::GetMp4Size,             Var,     4, false},
    { 61, &R::GetMp4Size,             Var,     5, false},
    { 62, &R::GetMp3FramesSize,       Exact,   0, true},   // any three frames
    { 63, &R::GetMp3FramesSize,       Exact,   0, true},
    { 64, &R::GetRaSize,              None,    0, false},
    { 65, &R::GetMosSize,             None,    0, false},
    { 66, &R::GetPspSize,             None,    0, false},
    { 67, &R::GetMkvSize,             None,    0, false},
    { 68, &R::GetMtsSize,             Exact,   0, false},
    { 69, &R::GetPictSize,            Exact,   0, false},
    { 70, &R::GetDivxSize,            None,    0, false},
    { 71, &R::GetOgmSize,             None,    0, false},
    { 72, &R::GetMoiSize,             None,    0, false},
    { 73, &R::GetVobSize,             Exact,   0, true},   // any MPEG-2 program stream
    { 74, &R::GetAcdSize,             None,    0, false},
    { 75, &R::GetAjpSize,             Exact,   0, false},
    { 76, &R::GetAmrSize,             None,    0, false},
    { 77, &R::GetAt3Size,             None,    0, false},
    { 78, &R::GetCafSize,             None,    0, false},
    { 79, &R::GetDjvuSize,            None,    0, false},
    { 80, &R::GetDssSize,             Exact,   0, false},
    { 81, &R::GetF4vSize,             None,    0, false},
    { 82, &R::GetIffSize,             None,    0, true},   // any FORM with image chunks
    { 83, &R::GetMqvSize,             None,    0, false},
    { 84, &R::GetPgmSize,             None,    0, false},
    { 85, &R::GetPgmSize,             None,    0, false},
    { 86, &R::GetSviSize,             None,    0, false},
    { 87, &R::GetSviSize,             None,    0, true},   // any RIFF with AVI chunks
    { 88, &R::GetTgaSize,             None,    0, false},
    { 89, &R::GetTgaSize,             None,    0, false},
    { 90, &R::GetVidSize,             None,    0, false},
    { 91, &R::GetVidSize,             None,    0, false},
    { 92, &R::GetTodSize,             Exact,   0, false},
    { 93, &R::GetTodSize,             Exact,   0, false},
    { 94, &R::GetM4rSize,             None,    0, true},   // checks box types only
    { 95, &R::GetM4rSize,             None,    0, true},
    { 96, &R::GetNraSize,             None,    0, false},
    { 97, &R::GetNraSize,             None,    0, false},
    { 98, &R::GetSndSize,             Exact,   0, false},
    { 99, &R::GetSndSize,             Exact,   0, false},
    {100, &R::GetMosSize,             None,    0, false},
    {101, &R::GetPgmSize,             None,    0, false},
    {102, &R::GetMp3Size,             Exact,   0, false},
    {103, &R::GetSndSize,             Exact,   0, false},
    {104, &R::GetAiffSize,            Exact,   0, false},
    {105, &R::GetMp3Size,             Exact,   0, false},
    {106, &R::GetMp3Size,             Exact,   0, false},
    {107, &R::GetMxfSize,             Exact,   0, false},
    {108, &R::GetEpsSize,             None,    0, false},
    {109, &R::GetEpsSize,             None,    0, false},
};
// clang-format on

static_assert(sizeof kTable / sizeof kTable[0] == kFirstUserFormatId, "every built-in id has a parser");

constexpr bool IdsInOrder()
{
    for (size_t i = 0; i < sizeof kTable / sizeof kTable[0]; ++i)
        if (kTable[i].FormatId != i) return false;
    return true;
}
static_assert(IdsInOrder(), "the table is indexed by FormatId");

}  // namespace

const FormatParserEntry* FormatParserFor(uint8_t formatId)
{
    if (formatId >= sizeof kTable / sizeof kTable[0]) return nullptr;
    return &kTable[formatId];
}
