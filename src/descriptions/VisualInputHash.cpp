/*
 * Builds a description key from two SHA-256 digests, one of the settings alone and one of image
 * and settings together.
 */
#include "descriptions/VisualInputHash.h"

#include <QCryptographicHash>

namespace glimmerdeck::descriptions {

QString computeVisualInputHash(const QByteArray& jpeg, const QString& fingerprint) {
    const QByteArray fingerprintBytes = fingerprint.toUtf8();
    // Equals settingsHash() when `fingerprint` is that object's text().
    const QByteArray settingsDigest = QCryptographicHash::hash(fingerprintBytes, QCryptographicHash::Sha256);
    QCryptographicHash content(QCryptographicHash::Sha256);
    // Feeding both parts in turn hashes their concatenation without copying the JPEG.
    content.addData(jpeg);
    content.addData(fingerprintBytes);
    return QString::fromLatin1(settingsDigest.toHex() + ':' + content.result().toHex());
}

} // namespace glimmerdeck::descriptions
