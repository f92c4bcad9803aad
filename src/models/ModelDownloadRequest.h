#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

namespace glimmerdeck::models {

// Everything the downloader needs to turn one published archive into an installed model folder.
struct ModelDownloadRequest {
    struct Part {
        QUrl url;
        std::int64_t size = 0; // the byte count the answer must have
    };
    std::vector<Part> parts;      // in order; joined they form one .tar.gz
    QString sha256;               // of the joined archive, lower-case hexadecimal
    QString destination;          // the model's install folder
    QString archiveFolder;        // the archive's single top-level folder
    std::function<bool(const QString& folder)> validate; // accepts an unpacked model folder
};

} // namespace glimmerdeck::models
