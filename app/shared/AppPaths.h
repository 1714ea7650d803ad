#pragma once
// Where the program's data lives, derived from the executable's own folder,
// and the private temporary folder of one run.
//
// The executable sits in <outer>/Resources/KestrinVorlane.app/Contents/MacOS:
// four levels up and then "Resources" is the outer Resources folder (the
// agreement, the product property list, the help pages); one level up and
// then "Resources" is the inner one (HeaderFile.cfg).

#include <QString>

struct DataPaths {
    QString Resources;  // outer Resources folder
    QString ProductPlist;
    QString HeaderFile;
};

// A level that cannot be climbed or a missing "Resources" folder leaves the
// path where it got to; nothing here tests that the files exist.
DataPaths DeriveDataPaths(const QString& applicationDir);

// Stores the paths in GlobalApp.
void SetDataPaths(const DataPaths& paths);

// The update check downloads its version text here, inside the temporary folder.
inline QString UpdateVersionFilePath;

// A folder of this run's own, made with mkdtemp (mode 0700, owned by the
// running user) in the system's temporary folder, and removed with all it
// holds when the object is destroyed. Every fixed-name temporary file lives
// in it, so no other user can plant or read one.
class PrivateTempDir {
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }
    // Why the folder could not be made; empty when it was.
    QString Error() const { return error_; }

private:
    QString path_;
    QString error_;
};
