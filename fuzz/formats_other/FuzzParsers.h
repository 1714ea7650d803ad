#pragma once
// The input bytes become an in-memory source under a fake path, and each size
// parser of one family sizes the "file" that starts at its sector 0, walking
// as deep as it does on a disk. Also run with 2048-byte sectors, as optical
// media are read.
#include "app/shared/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/Source.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

using FuzzParser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

inline void FuzzFamily(const uint8_t* data, size_t size, std::initializer_list<FuzzParser> parsers)
{
    static const QString path = QStringLiteral("/fuzz/carved-file");
    SourceCache::Instance().Register(path.toStdString(),
                                     std::make_shared<MemorySource>(std::vector<uint8_t>(data, data + size)));
    for (uint32_t sectorSize : {512u, 2048u}) {
        RawFileSys engine;
        engine.Src = SourceCache::Instance().Get(path.toStdString());
        engine.SectorSize = sectorSize;
        for (FuzzParser parser : parsers) {
            FoundFileInfo info;
            uint8_t exact = 0;
            ParseArgs args;
            args.SizeIsExact = &exact;
            (engine.*parser)(info, path, 0, args);
        }
    }
    SourceCache::Instance().Forget(path.toStdString());
}
