#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace glimmerdeck::platform {

// File names are bytes; the app keeps them as QStrings (ids, URLs, SQLite text, JSON), so a name that
// is not valid UTF-8 needs a lossless QString form. A byte that does not start a valid UTF-8 sequence
// becomes one escape character, U+10FF00 plus the byte (U+10FF80 to U+10FFFF, the end of a
// private-use plane), which is valid Unicode everywhere the string goes. A valid name decodes as
// QFile::decodeName decodes it, so ids of such names stay as they always were; the one exception is a
// name that itself holds an escape character, whose bytes are escaped one by one so that no two names
// share a form.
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

} // namespace glimmerdeck::platform
