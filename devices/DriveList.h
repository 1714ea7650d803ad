#pragma once
// The drive list: every drive, volume and opened image record of one load,
// in list order, owned by one object. A load builds a new list off the GUI
// thread and publishes it whole; readers take the last published list and
// keep it alive for as long as they look at its records, so a reload never
// frees a record under a reader and nobody waits on a load.

#include "devices/DriveRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

class DriveList {
public:
    DriveList() = default;
    // Frees every record; a selected drive among them is cleared.
    ~DriveList();
    DriveList(const DriveList&) = delete;
    DriveList& operator=(const DriveList&) = delete;

    DriveRecord* Head() const { return head_; }
    // The enumeration's append cursor: the last drive it linked.
    DriveRecord* Tail() const { return tail_; }
    bool Empty() const { return head_ == nullptr; }
    size_t Count() const;

    // A zero-filled record with the next id, not yet linked.
    DriveRecord* NewRecord();
    uint32_t NextId() const { return nextId_; }
    void SetNextId(uint32_t id) { nextId_ = id; }
    // Links a record (or a chain ending in null) behind the last record; the
    // tail cursor of the enumeration is left alone.
    void Append(DriveRecord* r);
    // Links a drive record behind the tail cursor and moves the cursor.
    void AppendDrive(DriveRecord* r);
    // Takes every record that matches out of the list and frees it.
    void RemoveIf(const std::function<bool(const DriveRecord&)>& match);
    DriveRecord* FindById(uint32_t id) const;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = DriveRecord*;
        using difference_type = std::ptrdiff_t;
        using pointer = DriveRecord**;
        using reference = DriveRecord*;
        explicit Iterator(DriveRecord* r) : r_(r) {}
        DriveRecord* operator*() const { return r_; }
        Iterator& operator++()
        {
            r_ = r_->Next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return r_ == o.r_; }

    private:
        DriveRecord* r_;
    };
    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(nullptr); }

private:
    DriveRecord* head_ = nullptr;
    DriveRecord* tail_ = nullptr;  // append cursor of the enumeration
    uint32_t nextId_ = 1;
};

// The last published list (never null). Takes a short lock to copy the
// pointer only; hold the result while using its records.
std::shared_ptr<DriveList> CurrentDrives();
// Makes list the current one. The previous list lives on while a reader
// still holds it.
void PublishDrives(std::shared_ptr<DriveList> list);
// Runs a short edit (appending an image record) on the current list under
// the publication lock, so that it cannot be lost to a list published in the
// same moment. No I/O inside edit.
void EditDrives(const std::function<void(DriveList&)>& edit);

// Shorthands on the current list for single-threaded callers (tools, tests).
DriveRecord* NewDriveRecord();
void AppendDriveRecord(DriveRecord* r);
// Publishes an empty list.
void FreeDriveList();
