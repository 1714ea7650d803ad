#pragma once
// The folder that stands for "/" when the platform layer reads /sys, /proc
// and /dev. It is "/" in the program; tests point it at a fake tree so that
// the enumeration and the volume passes run without real disks or root.

#include <string>
#include <string_view>

namespace SystemRoot {

// The current root, always ending without a slash unless it is "/".
std::string Get();
// Set before any enumeration runs; not meant to change while one runs.
void Set(std::string root);
// True when the root is the real "/".
bool IsReal();
// An absolute system path (such as /sys/block) under the current root.
std::string Path(std::string_view absolute);

}  // namespace SystemRoot
