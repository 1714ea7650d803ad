#pragma once
// A destination folder and an in-memory source for the saver tests.

#include "platform/FileOps.h"
#include "platform/Source.h"
#include "save/FileSaver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

class Destination {
public:
    Destination() : fd_(OpenOrMakeFolder(dir_.path())) {}
    ~Destination()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    SaveFolder Folder() const { return {fd_, dir_.path()}; }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool Exists(const QString& name) const { return QFile::exists(Path(name)); }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private:
    QTemporaryDir dir_;
    int fd_;
};

// A source of the given bytes, its handle, and a name it is registered under
// for the code that still meets it by path.
class MemoryDisk {
public:
    MemoryDisk(std::string name, std::vector<uint8_t> bytes)
        : MemoryDisk(std::move(name), std::make_shared<MemorySource>(std::move(bytes)))
    {}
    MemoryDisk(std::string name, std::shared_ptr<Source> src) : name_(std::move(name)), source_(std::move(src))
    {
        SourceCache::Instance().Register(name_, source_);
    }
    ~MemoryDisk() { SourceCache::Instance().Forget(name_); }
    QString Path() const { return QString::fromStdString(name_); }
    Source* Handle() const { return source_.get(); }

private:
    std::string name_;
    std::shared_ptr<Source> source_;
};

// Bytes whose every position is told apart from its neighbours.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}
