#include "carving/headers/DefaultHeaderTable.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t P = kRecordGroupPhoto;
constexpr uint8_t A = kRecordGroupAudio;
constexpr uint8_t V = kRecordGroupVideo;

// Each signature is the magic its parser checks first, placed so that the
// records sharing a magic are told apart by the parsers (camera texts, brand
// groups, codec tests). Where one parser accepts files that a later record
// owns (a plain TIFF walk takes an SRF file), the format table marks it as
// general and the dispatcher tries the later record first.
// clang-format off
const std::vector<DefaultHeaderRow> kRows = {
    {  0, "Nikon NEF Raw Image",                    "NEF",        P,   0, "4D4D002A"},
    {  1, "Nikon NEF Raw Image (Intel order)",      "NEF",        P,   0, "49492A00"},
    {  2, "Canon CRW Raw Image",                    "CRW",        P,   6, "4845415043434452"},           // HEAPCCDR
    {  3, "Canon CR2 Raw Image",                    "CR2",        P,   0, "49492A00100000004352"},       // II*. 10 0 0 0 CR
    {  4, "Olympus ORF Raw Image",                  "ORF",        P,   0, "4949524F"},                   // IIRO
    {  5, "Sony SR2 Raw Image",                     "SR2",        P,   0, "49492A00"},
    {  6, "Sony ARW Raw Image",                     "ARW",        P,   0, "49492A00"},
    {  7, "Kodak K25 Raw Image",                    "K25",        P,   0, "4D4D002A"},
    {  8, "Kodak DCR Raw Image",                    "DCR",        P,   0, "4D4D002A"},
    {  9, "Kodak KDC Raw Image",                    "KDC",        P,   0, "49492A00"},
    { 10, "Kodak DCS Pro Raw Image",                "DCR",        P,   0, "4D4D002A"},
    { 11, "Fujifilm RAF Raw Image",                 "RAF",        P,   0, "46554A4946494C4D"},           // FUJIFILM
    { 12, "Minolta MRW Raw Image",                  "MRW",        P,   0, "004D524D"},                   // .MRM
    { 13, "Pentax PEF Raw Image",                   "PEF",        P,   0, "4D4D002A"},
    { 14, "Sigma X3F Raw Image",                    "X3F",        P,   0, "464F5662"},                   // FOVb
    { 15, "Epson ERF Raw Image",                    "ERF",        P,   0, "49492A00"},
    { 16, "JPEG Image",                             "JPEG, JPG",  P,   0, "FFD8FF"},
    { 17, "TIFF Image (Intel order)",               "TIFF, TIF",  P,   0, "49492A00"},
    { 18, "TIFF Image (Motorola order)",            "TIFF, TIF",  P,   0, "4D4D002A"},
    { 19, "Windows Bitmap Image",                   "BMP",        P,   0, "424D"},                       // BM
    { 20, "GIF Image",                              "GIF",        P,   0, "47494638"},                   // GIF8
    { 21, "PNG Image",                              "PNG",        P,   0, "89504E470D0A1A0A"},
    { 22, "WAVE Audio",                             "WAV",        A,   8, "57415645666D7420"},           // WAVEfmt
    { 23, "MP3 Audio (ID3v2.3 tag)",                "MP3",        A,   0, "49443303"},                   // ID3 3
    { 24, "MP3 Audio (ID3v2.4 tag)",                "MP3",        A,   0, "49443304"},                   // ID3 4
    { 25, "AIFF Audio",                             "AIFF, AIF",  A,   8, "41494646"},                   // AIFF
    { 26, "RPS Audio",                              "RPS",        A,   8, "52505332"},                   // RPS2
    { 27, "MIDI Audio",                             "MIDI, MID",  A,   0, "4D54686400000006"},           // MThd, length 6
    { 28, "MPEG-4 Audio",                           "M4A",        A,   4, "667479704D344120"},           // ftypM4A
    { 29, "Sun AU Audio",                           "AU",         A,   0, "2E736E64000000"},             // .snd, offset < 16 MiB
    { 30, "Ogg Vorbis Audio",                       "OGG",        A,   0, "4F6767530002"},               // OggS, first page
    { 31, "Windows Media Audio",                    "WMA",        A,   0, "3026B2758E66CF11A6D900AA0062CE"},
    { 32, "AVI Video",                              "AVI",        V,   8, "415649204C495354"},           // AVI LIST
    { 33, "Windows Media Video",                    "WMV",        V,   0, "3026B2758E66CF11A6D900AA0062CE"},
    { 34, "MPEG-4 Video",                           "MP4",        V,   4, "66747970"},                   // ftyp
    { 35, "MPEG-4 Video (M4V)",                     "M4V",        V,   4, "667479704D3456"},             // ftypM4V
    { 36, "3GPP Video",                             "3GP",        V,   4, "66747970336770"},             // ftyp3gp
    { 37, "QuickTime Movie",                        "MOV",        V,   4, "6674797071742020"},           // ftypqt
    { 38, "QuickTime Movie (movie atom first)",     "MOV",        V,   4, "6D6F6F76"},                   // moov
    { 39, "QuickTime Movie (media atom first)",     "MOV",        V,   4, "6D646174"},                   // mdat
    { 40, "QuickTime Movie (free atom first)",      "MOV",        V,   4, "66726565"},                   // free
    { 41, "QuickTime Movie (wide atom first)",      "MOV",        V,   4, "77696465"},                   // wide
    { 42, "QuickTime Movie (skip atom first)",      "MOV",        V,   4, "736B6970"},                   // skip
    { 43, "QuickTime Movie (preview atom first)",   "MOV",        V,   4, "706E6F74"},                   // pnot
    { 44, "QuickTime Movie (junk atom first)",      "MOV",        V,   4, "6A756E6B"},                   // junk
    { 45, "QuickTime Movie (uuid atom first)",      "MOV",        V,   4, "75756964"},                   // uuid
    { 46, "QuickTime Movie (picture atom first)",   "MOV",        V,   4, "70696374"},                   // pict
    { 47, "MPEG Video",                             "MPEG, MPG",  V,   0, "000001BA21"},                 // MPEG-1 pack header
    { 48, "MPEG Video Elementary Stream",           "MPEG, MPG",  V,   0, "000001B3"},                   // sequence header
    { 49, "Adobe DNG Raw Image (Intel order)",      "DNG",        P,   0, "49492A00"},
    { 50, "Adobe DNG Raw Image (Motorola order)",   "DNG",        P,   0, "4D4D002A"},
    { 51, "Panasonic Raw Image",                    "RAW",        P,   0, "49495500"},                   // IIU.
    { 52, "Mamiya MEF Raw Image",                   "MEF",        P,   0, "4D4D002A"},
    { 53, "Nikon NRW Raw Image",                    "NRW",        P,   0, "49492A00"},
    { 54, "Adobe Photoshop Document",               "PSD",        P,   0, "384250530001"},               // 8BPS, version 1
    { 55, "Adobe InDesign Document",                "INDD",       P,  16, "444F43554D454E54"},           // DOCUMENT
    { 56, "JPEG 2000 Image",                        "JP2",        P,   0, "0000000C6A5020200D0A870A"},   // signature box
    { 57, "Sony SRF Raw Image",                     "SRF",        P,   0, "49492A00"},
    { 58, "DV Video",                               "DV",         V,   0, "1F0700"},                     // DIF header block (either line count)
    { 59, "RealMedia Video",                        "RM",         V,   0, "2E524D46000000"},             // .RMF
    { 60, "3GPP2 Video",                            "3G2",        V,   4, "66747970336732"},             // ftyp3g2
    { 61, "MPEG-4 Audio Book",                      "M4B",        A,   4, "667479704D3442"},             // ftypM4B
    { 62, "MP3 Audio (MPEG-1 frames)",              "MP3",        A,   0, "FFFB"},
    { 63, "MP3 Audio (MPEG-2 frames)",              "MP3",        A,   0, "FFF3"},
    { 64, "RealAudio",                              "RA",         A,   0, "2E7261FD"},                   // .ra
    { 65, "Leaf MOS Raw Image (Motorola order)",    "MOS",        P,   0, "4D4D002A"},
    { 66, "Paint Shop Pro Image",                   "PSP",        P,   0, "5061696E742053686F702050726F20"}, // Paint Shop Pro
    { 67, "Matroska Video",                         "MKV",        V,   0, "1A45DFA3"},                   // EBML header
    { 68, "AVCHD Video",                            "MTS",        V, 215, "48444D56"},                   // HDMV in the second packet
    { 69, "Macintosh PICT Image",                   "PCT",        P, 139, "566A706567"},                 // image description: jpeg
    { 70, "DivX Video",                             "DIVX",       V,   8, "415649204C495354"},           // AVI LIST
    { 71, "Ogg Video",                              "OGM",        V,   0, "4F6767530002"},               // OggS, first page
    { 72, "MOI Camcorder Index",                    "MOI",        V,   0, "5636"},                       // V6
    { 73, "DVD Video Object",                       "VOB",        V,   0, "000001BA44"},                 // MPEG-2 pack header
    { 74, "ACD Audio",                              "ACD",        A,   0, "726966662E91CF11"},           // Wave64 riff GUID
    { 75, "AJP Image",                              "AJP",        P,   0, "41204A2050203120"},           // A J P 1
    { 76, "AMR Audio",                              "AMR",        A,   0, "2321414D52"},                 // #!AMR
    { 77, "ATRAC3 Audio",                           "AT3",        A,   8, "57415645666D7420"},           // WAVEfmt
    { 78, "Core Audio Format",                      "CAF",        A,   0, "636166660001"},               // caff, version 1
    { 79, "DjVu Document",                          "DJVU",       P,   0, "41542654464F524D"},           // AT&TFORM
    { 80, "DSS Dictation Audio",                    "DSS",        A,   0, "02647373"},                   // .dss
    { 81, "Flash MP4 Video",                        "F4V",        V,   4, "6674797066347620"},           // ftypf4v
    { 82, "IFF Image",                              "IFF",        P,   0, "464F524D"},                   // FORM
    { 83, "Sony MQV Movie",                         "MQV",        V,   0, "00000018667479706D717420"},   // ftypmqt
    { 84, "Portable Graymap (with comment)",        "PGM",        P,   0, "50350A23"},                   // P5 newline #
    { 85, "Portable Graymap",                       "PGM",        P,   0, "50350A"},                     // P5 newline
    { 86, "Samsung SVI Video",                      "SVI",        V,   0, "49498A00"},
    { 87, "Samsung SVI Video (RIFF)",               "SVI",        V,   0, "52494646"},                   // RIFF
    { 88, "Targa Image (true colour)",              "TGA",        P,   0, "0000020000000000"},
    { 89, "Targa Image (greyscale)",                "TGA",        P,   0, "0000030000000000"},
    { 90, "VID Video",                              "VID",        V,   8, "5649442048454144"},           // VID HEAD
    { 91, "VID Video (Flash)",                      "VID",        V,   0, "46575307"},                   // FWS 7
    { 92, "TOD Camcorder Video",                    "TOD",        V, 215, "53445643"},                   // SDVC in the second packet
    { 93, "TOD Camcorder Video (TSHV)",             "TOD",        V, 215, "54534856"},                   // TSHV
    { 94, "iPhone Ringtone",                        "M4R",        A,   4, "667479704D344120"},           // ftypM4A
    { 95, "HD Movie",                               "MOV",        V, 204, "6D646174"},                   // mdat after a 200-byte header
    { 96, "NRA Audio",                              "NRA",        A,   0, "47554C50"},                   // GULP
    { 97, "NRA Audio (WPMT)",                       "NRA",        A,   0, "57504D54"},                   // WPMT
    { 98, "SND Sound",                              "SND",        A,   0, "456C656362797465536E6400"},   // ElecbyteSnd
    { 99, "SND Sound (.snd)",                       "SND",        A,   0, "2E736E64"},                   // .snd
    {100, "Leaf MOS Raw Image (Intel order)",       "MOS",        P,   0, "49492A00"},
    {101, "Portable Graymap (CR LF)",               "PGM",        P,   0, "50350D0A"},                   // P5 CR LF
    {102, "MP3 Audio (ID3v2.2 tag)",                "MP3",        A,   0, "49443302"},                   // ID3 2
    {103, "SND Sound (Elecbyte)",                   "SND",        A,   0, "456C656362797465536E64"},     // ElecbyteSnd
    {104, "AIFF-C Audio",                           "AIFF, AIF",  A,   8, "41494643"},                   // AIFC
    {105, "MP3 Audio (MPEG-1 frames, CRC)",         "MP3",        A,   0, "FFFA"},
    {106, "MP3 Audio (MPEG-2 frames, CRC)",         "MP3",        A,   0, "FFF2"},
    {107, "MXF Video",                              "MXF",        V,   0, "060E2B34020501010D010201"},   // header partition pack
    {108, "Encapsulated PostScript (DOS binary)",   "EPS",        P,   0, "C5D0D3C6"},
    {109, "Encapsulated PostScript",                "EPS",        P,   0, "252150532D41646F6265"},       // %!PS-Adobe
};
// clang-format on

std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> out;
    size_t n = std::strlen(hex);
    for (size_t i = 0; i + 1 < n; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

}  // namespace

std::vector<HeaderRecord> DefaultHeaderRecords()
{
    std::vector<HeaderRecord> out;
    out.reserve(kRows.size());
    for (const DefaultHeaderRow& row : kRows) {
        HeaderRecord r;
        SetHeaderTexts(r, row.Description, row.TypeLabel);
        SetSignature(r, row.SignatureOffset, FromHex(row.SignatureHex));
        r.IsEnabled = 1;
        r.Reserved = 1;
        r.FormatId = row.FormatId;
        r.FixedSize = 0;
        r.ExactSize = 1;
        r.Group = row.Group;
        out.push_back(r);
    }
    return out;
}

std::vector<uint8_t> DefaultHeaderFileBytes()
{
    std::vector<HeaderRecord> records = DefaultHeaderRecords();
    std::vector<uint8_t> bytes(records.size() * kHeaderRecordSize);
    for (size_t i = 0; i < records.size(); ++i) SerializeHeaderRecord(records[i], bytes.data() + i * kHeaderRecordSize);
    return bytes;
}
