#pragma once
// The carving engine: sector geometry of the source, the format size parsers,
// the signature dispatcher and the raw scan loop. One engine serves one job on
// one thread; its carving state (info text, type label, group, MPEG and EPS
// state) is its own, so a preview engine never disturbs a running scan.

#include "store/FoundFileInfo.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The extra argument of a size parser (the format table fixes which one).
struct ParseArgs {
    uint8_t* SizeIsExact = nullptr;  // out flag, cleared by the caller; set when Size is the exact end
    uint8_t PreviewOnly = 0;         // 1: the caller knows the extent; the parser may stop at the preview
    int Variant = 0;                 // for parsers that serve several related formats
};

class RawFileSys : public QObject {
    Q_OBJECT
public:
    RawFileSys();
    ~RawFileSys() override;

    uint32_t SectorSize = 512;   // 2048 when optical media are read as raw sectors
    uint32_t RunSectors = 2048;  // sectors per scan step: 1 MiB, one sector in CD mode
    QString TypeName;            // type label of the last match
    uint8_t FrameFormat[4] = {};
    uint8_t PreviousFrameFormat[4] = {};

    // Carving state of this engine's last match.
    QString CarvedInfoText;
    QString CurrentTypeLabel;
    uint8_t CarvedGroup = 1;
    uint32_t MpegFrameHeader = 0;
    uint8_t EpsState = 0;

    // The parsers' one way to read: serves the bytes from the scan loop's step
    // buffer when it holds them (no second read of the same sectors), else
    // reads the source. Same result as ReadSectors: good byte count (the tail
    // zeroed), 0 at the end, -1 on failure.
    int ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size);
    // The scan loop hands its step buffer here: valid bytes of sectors
    // [firstSector, firstSector + bytes / SectorSize) of path.
    void SetStepWindow(const QString& path, uint64_t firstSector, const uint8_t* data, size_t bytes);
    void ClearStepWindow();

    // Read helpers. order 1: big-endian; anything else little-endian; null gives 0.
    static uint32_t ReadU32(const uint8_t* p, int order);
    static int32_t ReadI16(const uint8_t* p, int order);
    // Length of an 8-bit text with its NUL, at most 32.
    static int BoundedTextLength(const char* text);
    // "hh:mm:ss", empty for 0 seconds.
    static QString DurationText(uint32_t seconds);
    // "Total <size> in <n> File(s) in <m> Folder(s)" from the scan totals.
    static QString TotalSummaryText();
    // Stores a compact 14-digit date as the record's info text (at most 31 characters).
    static void SetCompactDate(FoundFileInfo& info, const QByteArray& digits);

    // Photo info-text step shared by the photo parsers: a given date value
    // (the bytes of an EXIF or TIFF DateTime) becomes the compact date of info
    // and "(MMM dd, yyyy hh-mm AP)"; then the maker-model text (up to its NUL)
    // and "(WxH)" when both are 1..9999 are appended to CarvedInfoText.
    void AppendPhotoInfoText(FoundFileInfo& info, const std::optional<QByteArray>& dateValue,
                             const QByteArray& makerModel, uint32_t width, uint32_t height);

    // Format size parsers: each clears info, reads through ReadSectors above,
    // checks the format's structure and fills Size (and embedded previews).
    // Returns true when the file was recognised and sized.
#define KV_PARSER(name) bool name(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
    KV_PARSER(GetNefSize); KV_PARSER(GetCrwSize); KV_PARSER(GetCr2Size); KV_PARSER(GetOrfSize);
    KV_PARSER(GetSonySr2Size); KV_PARSER(GetSonyArwSize); KV_PARSER(GetKodakRawSize);
    KV_PARSER(GetKodakPreviewEndSize); KV_PARSER(GetRafSize); KV_PARSER(GetMrwSize); KV_PARSER(GetPefSize);
    KV_PARSER(GetX3fSize); KV_PARSER(GetErfSize); KV_PARSER(GetJpegSize); KV_PARSER(GetTiffSize);
    KV_PARSER(GetBmpSize); KV_PARSER(GetGifSize); KV_PARSER(GetPngSize); KV_PARSER(GetWavSize);
    KV_PARSER(GetMp3Size); KV_PARSER(GetAiffSize); KV_PARSER(GetRpsSize); KV_PARSER(GetMidiSize);
    KV_PARSER(GetMp4Size); KV_PARSER(GetAuSize); KV_PARSER(GetOggSize); KV_PARSER(GetAsfSize);
    KV_PARSER(GetAviSize); KV_PARSER(GetMovSize); KV_PARSER(GetMpegSize); KV_PARSER(GetDngSize);
    KV_PARSER(GetPanasonicRawSize); KV_PARSER(GetMefSize); KV_PARSER(GetNrwSize); KV_PARSER(GetPsdSize);
    KV_PARSER(GetInddSize); KV_PARSER(GetJp2Size); KV_PARSER(GetSonySrfSize); KV_PARSER(GetDvSize);
    KV_PARSER(GetRmSize); KV_PARSER(GetMp3FramesSize); KV_PARSER(GetRaSize); KV_PARSER(GetMosSize);
    KV_PARSER(GetPspSize); KV_PARSER(GetMkvSize); KV_PARSER(GetMtsSize); KV_PARSER(GetPctSize);
    KV_PARSER(GetDivxSize); KV_PARSER(GetOgmSize); KV_PARSER(GetMoiSize); KV_PARSER(GetVobSize);
    KV_PARSER(GetAcdSize); KV_PARSER(GetAjpSize); KV_PARSER(GetAmrSize); KV_PARSER(GetAt3Size);
    KV_PARSER(GetCafSize); KV_PARSER(GetDjvuSize); KV_PARSER(GetDssSize); KV_PARSER(GetF4vSize);
    KV_PARSER(GetIffSize); KV_PARSER(GetMqvSize); KV_PARSER(GetPgmSize); KV_PARSER(GetSviSize);
    KV_PARSER(GetTgaSize); KV_PARSER(GetVidSize); KV_PARSER(GetTodSize); KV_PARSER(GetM4rSize);
    KV_PARSER(GetNraSize); KV_PARSER(GetSndSize); KV_PARSER(GetMxfSize); KV_PARSER(GetEpsSize);
#undef KV_PARSER

private:
    QString stepPath_;
    uint64_t stepFirst_ = 0;
    const uint8_t* stepData_ = nullptr;
    size_t stepBytes_ = 0;
};
