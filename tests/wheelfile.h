#pragma once

// Wheels written by the tests themselves, so that pip installs from a local
// folder and never reaches for an index: a zip archive (stored, not
// compressed) of the package's files and its dist-info.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace wheelfile {

inline std::uint32_t crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ std::uint8_t(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

template <typename T>
void put(QByteArray &out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

using Files = QList<QPair<QString, QByteArray>>;

// The zip archive of `files` (name in the archive, content).
inline QByteArray zip(const Files &files)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &file : files) {
        const QByteArray &content = file.second;
        const QByteArray path = file.first.toUtf8();
        const std::uint32_t crc = crc32(content);
        const auto offset = std::uint32_t(out.size());
        const auto header = [&](QByteArray &to, bool central) {
            put<std::uint32_t>(to, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put<std::uint16_t>(to, 20); // made by
            put<std::uint16_t>(to, 20);     // needed to extract
            put<std::uint16_t>(to, 0x0800); // names in UTF-8
            put<std::uint16_t>(to, 0);      // stored
            put<std::uint16_t>(to, 0);      // time
            put<std::uint16_t>(to, 0x21);   // 1980-01-01
            put<std::uint32_t>(to, crc);
            put<std::uint32_t>(to, std::uint32_t(content.size()));
            put<std::uint32_t>(to, std::uint32_t(content.size()));
            put<std::uint16_t>(to, std::uint16_t(path.size()));
            put<std::uint16_t>(to, 0); // extra
            if (central) {
                put<std::uint16_t>(to, 0);           // comment
                put<std::uint16_t>(to, 0);           // disk
                put<std::uint16_t>(to, 0);           // internal attributes
                put<std::uint32_t>(to, 0644u << 16); // external: the file's mode
                put<std::uint32_t>(to, offset);
            }
            to += path;
        };
        header(out, false);
        out += content;
        header(directory, true);
    }
    const auto directoryOffset = std::uint32_t(out.size());
    out += directory;
    put<std::uint32_t>(out, 0x06054b50);
    put<std::uint16_t>(out, 0);
    put<std::uint16_t>(out, 0);
    put<std::uint16_t>(out, std::uint16_t(files.size()));
    put<std::uint16_t>(out, std::uint16_t(files.size()));
    put<std::uint32_t>(out, std::uint32_t(directory.size()));
    put<std::uint32_t>(out, directoryOffset);
    put<std::uint16_t>(out, 0);
    return out;
}

// The files of the folder `from`, each under `prefix` in the archive,
// Python's caches left out.
inline void addFolder(Files &files, const QString &from, const QString &prefix)
{
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isDir()) {
            if (entry.fileName() != u"__pycache__")
                addFolder(files, entry.filePath(), prefix + entry.fileName() + u'/');
            continue;
        }
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(entry.filePath()));
        files.append({prefix + entry.fileName(), file.readAll()});
    }
}

// A wheel of `name` `version` in `folder`, pure Python for any Python 3,
// holding `files` and the dist-info pip reads, with `dependencies` among its
// metadata. Returns its path.
inline QString write(const QString &folder, const QString &name, const QString &version, Files files,
                     const QStringList &dependencies = {})
{
    const QString info = QStringLiteral("%1-%2.dist-info/").arg(name, version);
    QByteArray metadata = QStringLiteral("Metadata-Version: 2.1\nName: %1\nVersion: %2\n").arg(name, version).toUtf8();
    for (const QString &required : dependencies)
        metadata += "Requires-Dist: " + required.toUtf8() + '\n';
    files.append({info + QStringLiteral("METADATA"), metadata});
    files.append({info + QStringLiteral("WHEEL"),
                  "Wheel-Version: 1.0\nGenerator: orvisk-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n"});
    QByteArray record;
    for (const auto &file : std::as_const(files))
        record += file.first.toUtf8() + ",,\n";
    record += info.toUtf8() + "RECORD,,\n";
    files.append({info + QStringLiteral("RECORD"), record});

    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2-py3-none-any.whl").arg(name, version));
    QFile wheel(path);
    const QByteArray bytes = zip(files);
    if (!wheel.open(QIODevice::WriteOnly) || wheel.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace wheelfile
