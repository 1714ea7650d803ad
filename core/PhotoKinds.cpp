/*
 * Sorts file extensions into nested photo groups by looking them up in three tables. Each wider
 * test includes the narrower one, so a name added to the RAW table counts in all three.
 */
#include "core/PhotoKinds.h"

#include <QString>
#include <algorithm>
#include <array>

namespace {

// The array size must equal the number of names; a larger one would add null entries.
constexpr std::array<const char*, 19> kCameraRaw = {"NEF", "CRW", "CR2", "ORF", "SR2", "SRF", "K25",
                                                    "KDC", "DCR", "RAF", "MRW", "PEF", "ARW", "DNG",
                                                    "ERF", "NRW", "MOS", "RAW", "X3F"};
constexpr std::array<const char*, 4> kJpegTiff = {"JPEG", "JPG", "TIFF", "TIF"};
constexpr std::array<const char*, 3> kOtherPictures = {"PNG", "BMP", "GIF"};

template <size_t N>
bool In(QStringView ext, const std::array<const char*, N>& table)
{
    // The comparison is case-sensitive, so "nef" does not match.
    return std::any_of(table.begin(), table.end(), [ext](const char* e) { return ext == QLatin1String(e); });
}

}  // namespace

bool IsCameraRawExtension(QStringView ext) { return In(ext, kCameraRaw); }

bool IsPhotoFileExtension(QStringView ext) { return In(ext, kCameraRaw) || In(ext, kJpegTiff); }

bool IsPhotoFormatExtension(QStringView ext) { return IsPhotoFileExtension(ext) || In(ext, kOtherPictures); }
