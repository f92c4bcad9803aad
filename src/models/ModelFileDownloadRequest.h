#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>

namespace glimmerdeck::models {

// One model file published as is (no archive): where it comes from, what it must be, where it goes.
struct ModelFileDownloadRequest {
    QUrl url;
    std::int64_t size = 0; // the file's exact byte count
    QString sha256;        // of the file, lower-case hexadecimal
    QString destination;   // the file's path; its folder must exist
};

} // namespace glimmerdeck::models
