#pragma once
// Stand-ins for xdg-open and runuser, first on a PATH of their own, that
// record how they were called. The fake runuser records and then runs what
// follows "--"; the fake xdg-open records its arguments and who ran it.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

class FakeTools {
public:
    FakeTools()
    {
        Write("runuser",
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "env > \"$d/runuser.env.part\" && mv \"$d/runuser.env.part\" \"$d/runuser.env\"\n"
              "printf '%s\\n' \"$@\" > \"$d/runuser.args.part\" && mv \"$d/runuser.args.part\" \"$d/runuser.args\"\n"
              "while [ $# -gt 0 ] && [ \"$1\" != \"--\" ]; do shift; done\n"
              "shift\n"
              "exec \"$@\"\n");
        Write(
            "xdg-open",
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "id -un > \"$d/xdg-open.user.part\" && mv \"$d/xdg-open.user.part\" \"$d/xdg-open.user\"\n"
            "printf '%s\\n' \"$@\" > \"$d/xdg-open.args.part\" && mv \"$d/xdg-open.args.part\" \"$d/xdg-open.args\"\n");
    }

    QString Dir() const { return dir_.path(); }
    QString Tool(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // PATH with the fakes first.
    QString Path() const { return dir_.path() + QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin"); }

    // The lines a fake wrote to its record (e.g. "xdg-open.args"), waiting up
    // to timeoutMs for it; empty when it never came.
    QStringList Record(const char* name, int timeoutMs = 5000) const
    {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
            QThread::msleep(10);
        }
        return {};
    }

    void OpenToEveryone() const
    {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup |
                                               QFile::WriteGroup | QFile::ExeGroup);
    }

private:
    void Write(const char* name, const char* script)
    {
        QFile f(Tool(name));
        f.open(QIODevice::WriteOnly);
        f.write(script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                         QFile::ReadGroup | QFile::ExeGroup);
    }

    QTemporaryDir dir_;
};
