#pragma once
// The mount table of /proc/self/mountinfo: which device (major:minor) is
// mounted where. Parsing is kept apart from reading so tests can hand in text.

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Root;        // the mounted subtree of the file system
    std::string MountPoint;  // decoded (\040 becomes a blank)
    std::string FsType;
    std::string Source;
};

// Turns the kernel's octal escapes (\040 blank, \011 tab, \012 line end,
// \134 backslash, any \ooo) back into bytes; other text is kept as it is.
std::string DecodeMountEscapes(std::string_view text);

// The entries of a mountinfo text in file order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

class MountTable {
public:
    // Reads /proc/self/mountinfo under SystemRoot; empty when it cannot be read.
    static MountTable Load();
    static MountTable FromText(std::string_view text);

    // Where the device is mounted: the first mount of its whole file system
    // (root "/"), else its first mount of any subtree; empty when not mounted.
    std::string MountPointOf(unsigned major, unsigned minor) const;
    bool IsMounted(unsigned major, unsigned minor) const;
    const std::vector<MountEntry>& Entries() const { return entries_; }

private:
    std::vector<MountEntry> entries_;
};
