/*
 * Reads attributes by path and writes them through an open descriptor; a failure comes back as an
 * empty optional or false, without the errno.
 */
#include "platform/fileattributes/ExtendedAttributes.h"

#include "core/FileNameCodec.h"

#include <QFile>

#include <sys/xattr.h>

namespace glimmerdeck::platform {

namespace {

ssize_t getAttribute(const QByteArray& path, const char* name, void* buffer, size_t size, LinkHandling links) {
    return links == LinkHandling::noFollow ? ::lgetxattr(path.constData(), name, buffer, size)
                                           : ::getxattr(path.constData(), name, buffer, size);
}

} // namespace

std::optional<QByteArray> readExtendedAttribute(const QString& path, const char* name, LinkHandling links) {
    const QByteArray native = encodeFileName(path);
    // A null buffer of size 0 makes the call report the value's length only. An empty value gives
    // 0, so the second call is a length query again and must still return 0.
    const ssize_t size = getAttribute(native, name, nullptr, 0, links);
    if (size < 0) return std::nullopt;
    QByteArray value(qsizetype(size), Qt::Uninitialized);
    // A value that changed size between the two calls is not read whole: no answer.
    if (getAttribute(native, name, value.data(), size_t(size), links) != size) return std::nullopt;
    return value;
}

bool writeExtendedAttribute(int descriptor, const char* name, const QByteArray& value) {
    return ::fsetxattr(descriptor, name, value.constData(), size_t(value.size()), 0) == 0;
}

} // namespace glimmerdeck::platform
