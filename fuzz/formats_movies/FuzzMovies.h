#pragma once
// Shared body of the movie-parser fuzz targets: the input becomes an
// in-memory source under a fake path and each parser of the family runs on
// it from sector 0, as the dispatcher would call it.

#include "app/shared/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/Source.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace fuzzmovies {

using Parser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

struct Call {
    Parser Parse;
    int Variant;
};

inline int Run(const uint8_t* data, size_t size, std::initializer_list<Call> calls)
{
    static const QString path = QStringLiteral("/fuzz/formats_movies.img");
    SourceCache::Instance().Register(path.toStdString(),
                                     std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
    for (const Call& call : calls) {
        RawFileSys fs;
        fs.Src = SourceCache::Instance().Get(path.toStdString());
        FoundFileInfo info;
        uint8_t exact = 0;
        ParseArgs args;
        args.SizeIsExact = &exact;
        args.Variant = call.Variant;
        bool ok = (fs.*call.Parse)(info, path, 0, args);
        // A recognised file has a size no walk can exceed, and texts that fit.
        if (ok && info.Size > (uint64_t(1) << 51)) std::abort();
        if (info.InfoText.size() > 31) std::abort();
        (void)fs.CarvedInfoText.size();
    }
    SourceCache::Instance().Forget(path.toStdString());
    return 0;
}

}  // namespace fuzzmovies
