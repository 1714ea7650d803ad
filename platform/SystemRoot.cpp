/*
 * Keeps one root prefix for the whole process behind a mutex and puts it before absolute system
 * paths.
 */
#include "platform/SystemRoot.h"

#include <mutex>

namespace {
std::mutex g_rootMutex;
std::string g_root = "/";
}  // namespace

namespace SystemRoot {

std::string Get()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root;
}

void Set(std::string root)
{
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) root.push_back('/');
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = std::move(root);
}

bool IsReal() { return Get() == "/"; }

std::string Path(std::string_view absolute)
{
    std::string root = Get();
    // "/" adds nothing, which avoids "//sys"; with root "/tmp/t", "/sys/block" becomes
    // "/tmp/t/sys/block".
    if (root == "/") return std::string(absolute);
    return root + std::string(absolute);
}

}  // namespace SystemRoot
