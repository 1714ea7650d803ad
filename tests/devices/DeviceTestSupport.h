#pragma once
// Shared helpers of the device tests: the disk images made once per test
// binary by tests/fixtures/devices/make_images.sh, and the volumes that the
// partition-map reader finds on a path.

#include "devices/DriveRecord.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Source;

namespace devtest {

// Folder holding the generated images; empty (and the test should skip)
// when the tools to make them are missing.
QString FixtureDir();
QString Fixture(const char* name);

// Reads the partition map of path as a whole disk with the given sector
// size and returns copies of the volume records made (hidden ones too).
// diskBytes 0 takes the size of the source.
std::vector<DriveRecord> VolumesOf(const QString& path, uint32_t sectorSize = 512, uint64_t diskBytes = 0);

// Registers an in-memory disk under a made-up path for the readers.
QString RegisterDisk(const QString& name, std::shared_ptr<Source> source);

// Bytes of a file, at most max.
std::vector<uint8_t> ReadFileBytes(const QString& path, uint64_t offset, size_t max);
// Copies a file and writes bytes into the copy at offset.
bool CopyAndPatch(const QString& from, const QString& to, uint64_t offset, const std::vector<uint8_t>& bytes);

}  // namespace devtest
