// The NTFS decoders on any bytes: the input read as a boot sector, as an MFT
// record (update sequence, attribute walk, every run list, attribute list,
// names, index root) and as an index record, as deep as the reader goes.
#include "fs/ntfs/NtfsParse.h"

#include <cstdlib>
#include <vector>

using namespace ntfs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteView all(data, size);
    if (auto b = ParseBootSector(all.sub(0, 512))) {
        if (b->RecordBytes > kMaxRecordBytes || b->IndexBlockBytes > kMaxRecordBytes) std::abort();
    }
    for (uint32_t recordBytes : {1024u, 4096u}) {
        std::vector<uint8_t> rec(data, data + std::min<size_t>(size, recordBytes));
        rec.resize(recordBytes, 0);
        (void)ApplyFixup(rec.data(), rec.size(), "FILE");
        ByteView r(rec.data(), rec.size());
        (void)ParseRecordHeader(r);
        std::vector<FileName> names;
        for (const Attribute& a : ParseAttributes(r)) {
            if (!a.NonResident && !a.Value.empty() && !r.has(uint64_t(a.Value.data() - rec.data()), a.Value.size()))
                std::abort();
            if (a.NonResident) {
                std::vector<Run> runs;
                (void)DecodeRunList(a.RunList, a.StartVcn, 1u << 20, runs, 4096);
                for (const Run& run : runs)
                    if (!run.Sparse && (run.Lcn >= (1u << 20) || run.Length > (1u << 20) - run.Lcn)) std::abort();
            }
            if (a.Type == kAttrFileName)
                if (auto f = ParseFileName(a.Value)) names.push_back(*f);
            if (a.Type == kAttrStandardInformation) (void)ParseStandardInfo(a.Value);
            if (a.Type == kAttrAttributeList) (void)ParseAttributeList(a.Value);
            if (a.Type == kAttrIndexRoot) (void)ParseIndexRoot(a.Value);
        }
        (void)PreferredName(names);
    }
    std::vector<uint8_t> block(data, data + std::min<size_t>(size, 4096));
    block.resize(4096, 0);
    if (ApplyFixup(block.data(), block.size(), "INDX") == FixupResult::Ok)
        (void)ParseIndexBlock(ByteView(block.data(), block.size()));
    // The whole input as one run list against a small volume.
    std::vector<Run> runs;
    (void)DecodeRunList(all, 0, 1000, runs, 1000);
    if (runs.size() > 1000) std::abort();
    return 0;
}
