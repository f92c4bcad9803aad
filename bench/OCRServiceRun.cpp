/*
 * Runs OCR over the given images with a cache database in a fresh temporary folder, so no text
 * stored by an earlier run is reused. All requests are made before the first is awaited, and the
 * answers are then collected in path order.
 */
#include "OCRServiceRun.h"

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/SQLiteCacheService.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

namespace glimmerdeck::bench {

OCRServiceRun recognizeWithOCRService(const QStringList& paths) {
    // Declared before the cache, so it is destroyed after it.
    QTemporaryDir folder;
    library::SQLiteCacheService cache(folder.filePath(QStringLiteral("screenshot_cache.sqlite")));
    blockingWait(cache.ensureInitialized());
    OCRService ocr(std::make_shared<SQLiteOCRTextCache>(cache));
    // Started after the database is set up, which keeps that cost out of the seconds.
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<OCRService::Recognition>> recognitions; // each starts as it is made
    for (const QString& path : paths)
        recognitions.push_back(ocr.performOCR(library::ScreenshotSource{library::CustomAsset(QUrl::fromLocalFile(path))}));
    OCRServiceRun run;
    for (std::size_t i = 0; i < recognitions.size(); ++i) {
        const OCRService::Recognition recognition = blockingWait(std::move(recognitions[i]));
        // Request i belongs to path i. A missing text is stored as an empty string, and a repeated
        // path keeps one entry.
        run.texts.insert(paths[qsizetype(i)], recognition.text.value_or(QString()));
    }
    run.seconds = double(timer.nsecsElapsed()) * 1e-9;
    return run;
}

} // namespace glimmerdeck::bench
