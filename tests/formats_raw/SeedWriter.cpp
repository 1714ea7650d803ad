// Writes the sample files as seed corpora of the RAW fuzz targets when
// KV_WRITE_RAW_SEEDS names a folder (fuzz/formats_raw/corpus); skipped
// otherwise. Seeds keep the structures and drop most of the pixel data.
#include "RawSamples.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace rawtest;

namespace {

// An ASSERT in a void helper returns from the helper alone, so a seed that can't be opened fails
// the test but the calls after it still run. The bytes come by value, so the cut below works on
// this function's own vector.
void WriteSeed(const std::filesystem::path& dir, const char* family, const char* name, std::vector<uint8_t> bytes)
{
    // fopen creates no folders, so the family folder has to exist first. Folders left by an
    // earlier run are no error.
    std::filesystem::create_directories(dir / family);
    // 12 * 1024 is 12288: a longer sample keeps its first 12288 bytes, a shorter one is written
    // whole.
    if (bytes.size() > 12 * 1024) bytes.resize(12 * 1024);
    // "wb" truncates, so a rerun replaces the seeds. For the same reason a name must be unique
    // within its family.
    FILE* f = std::fopen((dir / family / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

TEST(RawSeeds, Write)
{
    const char* out = std::getenv("KV_WRITE_RAW_SEEDS");
    // GTEST_SKIP returns from the test, so the path below is never built from a null pointer.
    if (!out) GTEST_SKIP() << "KV_WRITE_RAW_SEEDS not set";
    const std::filesystem::path dir(out);
    WriteSeed(dir, "crw", "crw", MakeCrw().b.Vec());
    WriteSeed(dir, "raf", "raf-le", MakeRaf(false).b.Vec());
    WriteSeed(dir, "raf", "raf-be-108", MakeRaf(true, 108).b.Vec());
    WriteSeed(dir, "mrw", "mrw", MakeMrw().b.Vec());
    WriteSeed(dir, "x3f", "x3f-5", MakeX3f(5).b.Vec());
    WriteSeed(dir, "x3f", "x3f-3", MakeX3f(3).b.Vec());
    NikonOptions n2;
    n2.subIfds = 2;
    WriteSeed(dir, "nef", "nef-1", MakeNikon({}).t.b.Vec());
    WriteSeed(dir, "nef", "nef-2", MakeNikon(n2).t.b.Vec());
    WriteSeed(dir, "cr2", "cr2", MakeCr2({0x10, 0x1A000, 0x3000, 0x500, false}).t.b.Vec());
    DngOptions tiles;
    tiles.tiles = true;
    WriteSeed(dir, "dng", "dng-strip", MakeDng({}).t.b.Vec());
    WriteSeed(dir, "dng", "dng-tiles", MakeDng(tiles).t.b.Vec());
    OrfOptions orfSub;
    orfSub.ifd1Jpeg = false;
    WriteSeed(dir, "orf", "orf", MakeOrf({}).t.b.Vec());
    WriteSeed(dir, "orf", "orf-sub", MakeOrf(orfSub).t.b.Vec());
    WriteSeed(dir, "pef", "pef", MakePef({}).t.b.Vec());
    SonyOptions sr2;
    sr2.model = "DSC-R1";
    WriteSeed(dir, "sony", "arw", MakeSony({}).t.b.Vec());
    WriteSeed(dir, "sony", "sr2", MakeSony(sr2).t.b.Vec());
    WriteSeed(dir, "kodak", "kodak-preview", MakeKodakPreview().b.Vec());
    WriteSeed(dir, "kodak", "kodak-dcs", MakeKodakRaw("KODAK", "DCS Pro 14N", 3).t.b.Vec());
    WriteSeed(dir, "mos", "mos", MakeMos({true, 4}).t.b.Vec());
    WriteSeed(dir, "erf", "erf", MakeErf({}).t.b.Vec());
    WriteSeed(dir, "panasonic", "rw2", MakePanasonic({}).t.b.Vec());
    WriteSeed(dir, "srf", "srf", MakeSrf({}).t.b.Vec());
    WriteSeed(dir, "mef", "mef", MakeMef({}).t.b.Vec());
    // Same builder as nef-2, also with two SubIFDs, but with big off and another quality text. The
    // lambda sets the options in place, without one more named local.
    WriteSeed(dir, "nrw", "nrw",
              MakeNikon([] {
                  NikonOptions o;
                  o.big = false;
                  o.subIfds = 2;
                  o.quality = "NRW    ";
                  return o;
              }())
                  .t.b.Vec());
}
