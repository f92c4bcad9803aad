#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace glimmerdeck {

// File names are bytes; the app keeps them as QStrings (ids, URLs, SQLite text, JSON), so a name that
// is not valid UTF-8 needs a lossless QString form. A byte that does not start a valid UTF-8 sequence
// becomes one escape character, U+10FF00 plus the byte (U+10FF80 to U+10FFFF, the end of a
// private-use plane), which is valid Unicode everywhere the string goes. A valid name decodes as
// QFile::decodeName decodes it, so ids of such names stay as they always were. The exceptions are names
// Qt could not open either: one that itself holds an escape character (its bytes are escaped one by
// one, so that no two names share a form) and one that starts with a byte-order mark (kept; Qt drops it).
//
// For every byte string b: encodeFileName(decodeFileName(b)) == b, and decoding is deterministic, so
// the form is stable across runs.

// The bytes of a path or name decoded by decodeFileName (any other string: its UTF-8).
QByteArray encodeFileName(QStringView name);
// The QString form of a path or name as the kernel gives it.
QString decodeFileName(QByteArrayView bytes);
// What a person is shown: the bytes read as UTF-8, U+FFFD where they are not.
QString displayFileName(QStringView name);
// Whether `name` holds an escaped byte, that is, whether its bytes are not valid UTF-8.
bool hasEscapedBytes(QStringView name);

// Qt's own file classes open a QString path through QFile::encodeName, which loses escaped bytes;
// these open and examine the file by its bytes instead.
// Opens the file at `path` for reading into `file` (which closes it); false where it cannot be opened.
bool openFileForReading(QFile& file, const QString& path);
// Whether anything is at `path` (links followed).
bool fileExists(const QString& path);
// The file URL of `path` for other programs (drags, the file manager): its real bytes percent-encoded.
// Inside the app QUrl::fromLocalFile keeps the escaped form, which toLocalFile gives back.
QUrl externalFileURL(const QString& path);

} // namespace glimmerdeck
