// Build step: writes the default HeaderFile.cfg from the format table.
// Usage: MakeHeaderFile OUTPUT
#include "carving/headers/DefaultHeaderTable.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeHeaderFile OUTPUT\n");
        return 2;
    }
    std::vector<uint8_t> bytes = DefaultHeaderFileBytes();
    // Written beside the target and renamed, so a failed build never leaves
    // a truncated header file behind.
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::perror(tmp.c_str());
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
