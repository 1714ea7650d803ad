#include "devices/DriveList.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {

std::mutex& PublishMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<DriveList>& Published()
{
    static std::shared_ptr<DriveList> list = std::make_shared<DriveList>();
    return list;
}

}  // namespace

DriveList::~DriveList()
{
    DriveRecord* r = head_;
    while (r) {
        DriveRecord* next = r->Next;
        delete r;
        r = next;
    }
}

size_t DriveList::Count() const
{
    size_t n = 0;
    for (DriveRecord* r = head_; r; r = r->Next) ++n;
    return n;
}

DriveRecord* DriveList::NewRecord()
{
    auto* r = new DriveRecord();
    r->Id = nextId_++;
    return r;
}

void DriveList::Append(DriveRecord* r)
{
    if (!r) return;
    if (!head_) {
        head_ = r;
        return;
    }
    DriveRecord* last = head_;
    while (last->Next) last = last->Next;
    last->Next = r;
}

void DriveList::AppendDrive(DriveRecord* r)
{
    r->Next = nullptr;
    if (tail_) {
        // Volumes may already follow the cursor; the drive goes behind them
        // only when the cursor is the last record.
        r->Next = tail_->Next;
        tail_->Next = r;
    } else {
        r->Next = head_;
        head_ = r;
    }
    tail_ = r;
}

void DriveList::RemoveIf(const std::function<bool(const DriveRecord&)>& match)
{
    DriveRecord* prev = nullptr;
    DriveRecord* r = head_;
    while (r) {
        DriveRecord* next = r->Next;
        if (!match(*r)) {
            prev = r;
            r = next;
            continue;
        }
        if (prev) prev->Next = next;
        else head_ = next;
        if (tail_ == r) tail_ = prev;
        delete r;
        r = next;
    }
}

DriveRecord* DriveList::FindById(uint32_t id) const
{
    for (DriveRecord* r = head_; r; r = r->Next)
        if (r->Id == id) return r;
    return nullptr;
}

std::shared_ptr<DriveList> CurrentDrives()
{
    std::lock_guard<std::mutex> lock(PublishMutex());
    return Published();
}

void PublishDrives(std::shared_ptr<DriveList> list)
{
    if (!list) list = std::make_shared<DriveList>();
    {
        std::lock_guard<std::mutex> lock(PublishMutex());
        Published().swap(list);
    }
    // list now holds the previous one; it is freed outside the lock, unless
    // a reader still holds it. Freeing it may clear the window's selected
    // drive, so a loader thread leaves that to the GUI thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (list && app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(
            app, [old = std::move(list)] {}, Qt::QueuedConnection);
}

void EditDrives(const std::function<void(DriveList&)>& edit)
{
    std::lock_guard<std::mutex> lock(PublishMutex());
    edit(*Published());
}

DriveRecord* NewDriveRecord() { return CurrentDrives()->NewRecord(); }

void AppendDriveRecord(DriveRecord* r)
{
    if (r) r->Next = nullptr;
    CurrentDrives()->Append(r);
}

void FreeDriveList() { PublishDrives(std::make_shared<DriveList>()); }
