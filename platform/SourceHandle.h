#pragma once
// The handle of one source (device or image file): the open source itself,
// which answers its byte length and its logical sector size. It is made once
// where a source enters the program (the drive list, an opened image, a
// command line) and handed down to every reader, the store's items, preview,
// saving and imaging, so no layer looks a source up by path or assumes 512.
//
// An image file reports 512 like any file; the unit its partition map and
// volumes agree on is given to it through WithUnit, which wraps the same
// open source and reports the other unit.

#include "platform/Source.h"

#include <cstdint>
#include <memory>
#include <string>

using SourceHandle = std::shared_ptr<Source>;

// A power of two from 512 to 4,096 bytes: the logical sector sizes disks have.
bool IsDiskSectorSize(uint64_t unit);

// The source in handle with unit as its logical sector size: handle itself
// when it reports that unit already, else an adapter over the same source
// (never an adapter over an adapter). Null stays null; a unit of 0 or one no
// disk has leaves the handle as it is.
SourceHandle WithUnit(const SourceHandle& handle, uint32_t unit);

// The unit of a handle: its logical sector size, 512 when none.
uint32_t UnitOf(const Source* handle);

// The handle of path, opened once per path (see SourceCache). Null when it
// cannot be opened.
SourceHandle OpenSourceHandle(const std::string& path);

// The adapter of WithUnit: reads, size, cache advice and the bad-sector
// record go to the inner source.
class UnitSource final : public Source {
public:
    UnitSource(SourceHandle inner, uint32_t unit) : inner_(std::move(inner)), unit_(unit) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override { return inner_->ReadAt(off, buf, len); }
    uint64_t Size() const override { return inner_->Size(); }
    uint32_t LogicalSectorSize() const override { return unit_; }
    bool AdviseDontNeed(uint64_t offset, uint64_t length) override { return inner_->AdviseDontNeed(offset, length); }
    bool AdviseWillNeed(uint64_t offset, uint64_t length) override { return inner_->AdviseWillNeed(offset, length); }
    bool IsBlockDevice() const override { return inner_->IsBlockDevice(); }
    // The inner source keeps the record of bad sectors, in its own unit.
    uint64_t ReadAround(uint64_t off, void* buf, size_t len) override { return inner_->ReadAround(off, buf, len); }
    uint64_t RevisitSkipped() override { return inner_->RevisitSkipped(); }
    uint64_t UnreadableSectorCount() const override { return inner_->UnreadableSectorCount(); }
    uint64_t UnreadableSectorCount(uint64_t offset, uint64_t length) const override
    {
        return inner_->UnreadableSectorCount(offset, length);
    }
    std::vector<uint64_t> UnreadableSectors(size_t most = SIZE_MAX) const override
    {
        return inner_->UnreadableSectors(most);
    }
    const SourceHandle& Inner() const { return inner_; }

private:
    SourceHandle inner_;
    uint32_t unit_;
};
