/*
 * Listens for kernel uevents and hands out notices about whole disks one at a time. The
 * constructor opens a netlink socket and a wake eventfd; Wait() polls both and reads messages
 * until ParseUevent accepts one, while Stop() writes to the eventfd to end the wait. Without the
 * socket Wait() still blocks until Stop(), and without the eventfd it returns nullopt at once.
 */
#include "platform/UeventWatcher.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

std::optional<DiskNotice> ParseUevent(const uint8_t* data, size_t size)
{
    // "action@devpath\0KEY=value\0KEY=value\0..."; libudev's own messages
    // begin "libudev\0" and are not kernel events.
    if (!data || size == 0) return std::nullopt;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t first = all.find('\0');
    std::string_view head = all.substr(0, first);
    if (head.find('@') == std::string_view::npos) return std::nullopt;
    std::string action, subsystem, devtype, devname;
    // With no null byte the whole message is the head, and pos starts at the end so the loop is
    // skipped.
    size_t pos = first == std::string_view::npos ? all.size() : first + 1;
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view kv = all.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view k = kv.substr(0, eq), v = kv.substr(eq + 1);
        if (k == "ACTION") action = v;
        else if (k == "SUBSYSTEM") subsystem = v;
        else if (k == "DEVTYPE") devtype = v;
        else if (k == "DEVNAME") devname = v;
    }
    if (subsystem != "block" || devtype != "disk") return std::nullopt;
    if (action != "add" && action != "remove" && action != "change") return std::nullopt;
    // DEVNAME may come with or without the folder; "/dev/sdb" and "sdb" both give "sdb".
    if (devname.starts_with("/dev/")) devname.erase(0, 5);
    return DiskNotice{action, devname};
}

UeventWatcher::UeventWatcher()
{
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sock_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (sock_ >= 0) {
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_pid = 0;     // let the kernel choose
        addr.nl_groups = 1;  // kernel events
        if (::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(sock_);
            sock_ = -1;
        }
    }
}

UeventWatcher::~UeventWatcher()
{
    if (sock_ >= 0) ::close(sock_);
    if (wake_ >= 0) ::close(wake_);
}

void UeventWatcher::Stop()
{
    if (wake_ < 0) return;
    // An eventfd takes an 8-byte integer and adds it to its counter. Wait() does not read the
    // counter back, so one write is enough for good.
    uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(wake_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

std::optional<DiskNotice> UeventWatcher::Wait()
{
    if (wake_ < 0) return std::nullopt;
    for (;;) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {sock_, POLLIN, 0}};
        int n = ::poll(fds, sock_ >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The wake counter is not drained: once stopped, every Wait returns at once.
        if (fds[0].revents) return std::nullopt;
        if (sock_ < 0 || fds[1].revents == 0) continue;
        if (fds[1].revents & POLLNVAL) {
            // poll says the descriptor is not open, so it is forgotten without a close; polling it
            // again would return at once and spin.
            sock_ = -1;
            continue;
        }
        uint8_t buf[8192];
        for (;;) {
            // The address and header are set up anew for each message because recvmsg overwrites
            // the lengths in them.
            sockaddr_nl from{};
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            ssize_t got = ::recvmsg(sock_, &msg, 0);
            if (got < 0 && errno == EINTR) continue;
            // Overrun: notices were lost, so report one change of unknown disk.
            if (got < 0 && errno == ENOBUFS) return DiskNotice{"change", ""};
            // The socket does not block, so an empty queue shows up here as an error and leads
            // back to poll.
            if (got <= 0) break;
            if (from.nl_pid != 0) continue;  // only the kernel's own messages
            // Messages still queued after this one stay in the socket for the next Wait().
            if (auto notice = ParseUevent(buf, static_cast<size_t>(got))) return notice;
        }
    }
}
