// TIFF images and the shared structure walk behind the RAW parsers.
#include "FuzzParsers.h"
#include "carving/parsers/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return RunOnInput(data, size, [](RawFileSys& fs, FoundFileInfo& info, const QString& path, ParseArgs& args) {
        fs.GetTiffSize(info, path, 0, args);
        tiff::Reader reader(fs, path, 0);
        // The walk is tried even when GetTiffSize refused the input, as that result is dropped.
        if (reader.ReadHeader()) {
            bool image = false;
            (void)reader.StructureEnd(&image);
            tiff::Ifd ifd;
            if (reader.ReadIfd(reader.GetHeader().ifd0, ifd))
                for (const tiff::Entry& e : ifd.entries) {
                    (void)reader.Value(e);
                    // The last element is asked for: a count of 5 gives index 4, and a count of 0
                    // gives index 0 instead of wrapping.
                    uint32_t v = 0;
                    (void)reader.ArrayElement(e, e.count ? e.count - 1 : 0, v);
                }
        }
    });
}
