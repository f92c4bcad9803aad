#pragma once

#include <QByteArray>
#include <QString>

namespace glimmerdeck::assistant {

// A client configuration file read whole with the errno of a failure kept, which tells a refused read
// (the access grant) from a missing or broken file.
struct ConfigurationFileBytes {
    QByteArray bytes;
    // 0 when the file was read; else the errno of the open or the read that failed.
    int errorNumber = 0;

    static ConfigurationFileBytes read(const QString& path);
};

} // namespace glimmerdeck::assistant
