#pragma once
// Kernel uevents of whole disks through a NETLINK_KOBJECT_UEVENT socket,
// which works even where no udev daemon runs. Wait() blocks on the socket
// and an eventfd together, so Stop() from any thread ends a wait at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct DiskNotice {
    std::string Action;  // add, remove, change
    std::string Name;    // DEVNAME without /dev/, such as sdb
};

// The disk notice a uevent message carries: block subsystem, disk device
// type, action add, remove or change; nullopt for anything else.
std::optional<DiskNotice> ParseUevent(const uint8_t* data, size_t size);

class UeventWatcher {
public:
    UeventWatcher();
    ~UeventWatcher();
    UeventWatcher(const UeventWatcher&) = delete;
    UeventWatcher& operator=(const UeventWatcher&) = delete;

    // Blocks until a disk notice arrives or Stop() is called. Returns the
    // notice, or nullopt once stopped (and on every later call).
    std::optional<DiskNotice> Wait();
    // Safe from any thread and from a signal handler; wakes Wait().
    void Stop();

private:
    int sock_ = -1;
    int wake_ = -1;
};
