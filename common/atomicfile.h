#pragma once

#include "common/failure.h"

#include <QByteArrayView>
#include <QString>

// A file that could not be written: "<kind>ファイル <path> を保存できません
// (<reason>)", the reason as the system tells it ("Permission denied").
class FileWriteFailure : public Failure
{
public:
    FileWriteFailure(const QString &kind, const QString &path, const QString &reason);

    const QString &path() const noexcept { return m_path; }
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// Replaces `path` with `bytes` whole or not at all: they go to a temporary
// file in the same folder, which is flushed to the disk and then renamed over
// `path`, so that neither a failure nor a crash leaves a half-written file.
// A link is followed to the file it names; a file that is replaced keeps its
// permissions, a new one gets the usual ones (0666 less the umask). A file
// the user may not write, or a folder at `path`, is refused before anything
// is written. Throws FileWriteFailure naming `path` and the file's `kind`
// ("結果", "画像"); the temporary file is gone then and `path` is as it was.
void writeFileAtomically(const QString &path, QByteArrayView bytes, const QString &kind);
