#pragma once

#include <QByteArray>
#include <QString>

namespace glimmerdeck::descriptions {

// The key of a stored description: the settings hash, ":", then the SHA-256 of the JPEG's bytes followed
// by the fingerprint's UTF-8 bytes; 129 characters, both digests in lower-case hexadecimal. A description
// is reused only when this key is unchanged, so it names both the image and the settings.
QString computeVisualInputHash(const QByteArray& jpeg, const QString& fingerprint);

} // namespace glimmerdeck::descriptions
