#pragma once
// What preview a found file can have, decided from its name alone: a
// picture, a sound or movie for the movie view, or none. Nothing here reads
// a file; the predicates keep no state and run on any thread.

#include <QString>

struct HeaderRecord;

// The extension after the last dot is one of the 26 picture types (camera
// RAW among them), compared whole and without regard to case.
bool IsPreviewableImage(const QString& name);
// The same for a bare extension, given without its dot.
bool IsPreviewableExtension(QString extension);
// The 17 camera RAW types whose embedded preview is looked for.
bool IsCameraRawFile(const QString& name);

enum class PreviewKind { Video, Audio, NoPreview, Image };

// Video and audio by the name's last extension, then the types with no
// preview, then the labels of the header records without an exact
// size (records, the list to walk). May trim name; callers go on with it.
PreviewKind ClassifyPreviewName(QString& name, const HeaderRecord* records);
