/*
 * Turns one screenshot file into a title by trying sources in order until one answers. The image
 * is decoded and its text recognised on the pool, and TitleText turns the lines into a prompt and
 * decides whether a heading stands out. With such a heading, the text request is tried before the
 * image request, and the heading itself is the fallback. Without one, the image request comes
 * first, then the stored description joins the prompt for the text request, and the fallback is
 * taken from the description or a line.
 */
#include "naming/ScreenshotTitle.h"

#include "analysis/OCRService.h"
#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "library/CharacterCount.h"
#include "library/QueryService.h"
#include "naming/CleanTitle.h"
#include "naming/TitleCharacters.h"
#include "naming/TitleText.h"
#include "naming/TitleTextRecognition.h"
#include "platform/imagesource/ImageSource.h"

#include <algorithm>

namespace glimmerdeck::naming {

namespace {

constexpr int thumbnailMaximumPixelSize = 1200;
constexpr qsizetype fallbackMaximumWords = 8;
// Lines shorter than this, such as a menu's "File", are passed over as a fallback while a longer
// one exists.
constexpr qsizetype preferredLineMinimumCharacters = 8;

struct ReadScreenshot {
    QImage thumbnail; // what the image request sees; made only for one
    QList<TextObservation> lines;
    // The library keys a file's stored description by its canonical path, which the given path may
    // reach only through a symbolic link.
    QString screenshotId;
};

// Decodes the file and reads its text. Tesseract reads the image at its own resolution (up to the
// OCR service's first-pass limit): shrunk to the 1200 px thumbnail it loses most interface words.
std::optional<ReadScreenshot> readScreenshot(const QString& path, TextRecognizer* recognizer, bool makeThumbnail,
                                             const CancellationToken& token) {
    const auto source = platform::ImageSource::open(path);
    if (!source) return std::nullopt;
    const QImage image = source->createThumbnail(OCRService::firstPassMaxLongSide);
    // An unreadable image and a cancellation both give nothing, which the caller turns into the
    // empty title.
    if (image.isNull() || token.isCancelled()) return std::nullopt;
    ReadScreenshot read;
    read.screenshotId = library::canonicalFilePath(path);
    if (makeThumbnail) {
        // Only shrinks: 2400 by 1500 becomes 1200 by 750, while 800 by 600 is kept as it is.
        read.thumbnail = std::max(image.width(), image.height()) > thumbnailMaximumPixelSize
                             ? image.scaled(thumbnailMaximumPixelSize, thumbnailMaximumPixelSize, Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation)
                             : image;
    }
    // Without a recogniser the lines stay empty, and a title can then come only from the image
    // request or the stored description.
    if (recognizer) read.lines = recognizeTitleText(image, *recognizer, token);
    return read;
}

bool isTitle(const std::optional<QString>& answer) { return answer && !answer->isEmpty(); }

// The first eight words of the source, cleaned.
QString fallbackTitle(QStringView source) {
    // Joining with single spaces also removes line feeds and runs of blanks between the words.
    QStringList words;
    for (const QStringView word : whitespaceWords(source)) {
        if (words.size() == fallbackMaximumWords) break;
        words.append(word.toString());
    }
    return cleanTitle(words.join(QLatin1Char(' ')));
}

// A missing service, a missing description and a blank one all come back as nothing, so the caller
// needs just one test.
QCoro::Task<std::optional<QString>> storedDescription(library::QueryService* queryService, QString screenshotId) {
    if (!queryService) co_return std::nullopt;
    const std::optional<QString> description = co_await queryService->getCachedInfo(screenshotId);
    if (!description) co_return std::nullopt;
    QString trimmed = description->trimmed();
    if (trimmed.isEmpty()) co_return std::nullopt;
    co_return trimmed;
}

// The description wins over the lines. From "File", "Edit", "Quarterly report" the third is
// chosen, as the first with at least 8 characters; from "File", "Edit" alone it is "File".
QString fallbackSource(const std::optional<QString>& description, const QStringList& lines) {
    if (description) return *description;
    const auto preferred = std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
        return library::characterCount(line) >= preferredLineMinimumCharacters;
    });
    if (preferred != lines.cend()) return *preferred;
    return lines.isEmpty() ? QString() : lines.first();
}

} // namespace

ScreenshotTitleRequests availableTitleRequests() { return {}; }

QCoro::Task<QString> generateScreenshotTitle(QUrl fileUrl, ScreenshotTitleRequests requests,
                                             ScreenshotTitleServices services, CancellationToken token) {
    const QString path = fileUrl.toLocalFile();
    // The work on the pool gets its own copies, and the captured shared pointer keeps the
    // recogniser alive until it finishes. The thumbnail is asked for only when an image request
    // exists to receive it.
    auto reading = runOn(Executor::pool(), [path, recognizer = services.recognizer, image = bool(requests.image), token] {
        return readScreenshot(path, recognizer.get(), image, token);
    });
    const std::optional<ReadScreenshot> read = co_await std::move(reading);
    if (!read || token.isCancelled()) co_return QString();

    const TitleText text = TitleText::from(read->lines);
    const QString prompt = text.prompt();
    if (token.isCancelled()) co_return QString();

    std::optional<QString> answer;
    if (text.hasProminentHeading) {
        if (requests.text) {
            auto request = requests.text(prompt);
            answer = co_await std::move(request);
        }
        // The image is a second try, made only when the text request is absent or gave no title.
        if (!isTitle(answer) && !token.isCancelled() && requests.image) {
            auto request = requests.image(read->thumbnail, prompt);
            answer = co_await std::move(request);
        }
        // Tested before the token, so a title that arrived during a cancellation is kept.
        if (isTitle(answer)) co_return *answer;
        if (token.isCancelled()) co_return QString();
        co_return fallbackTitle(text.heading);
    }

    if (!token.isCancelled() && requests.image) {
        auto request = requests.image(read->thumbnail, prompt);
        answer = co_await std::move(request);
    }
    if (isTitle(answer)) co_return *answer;
    if (token.isCancelled()) co_return QString();

    // Looked up this late because a title from the image makes it unnecessary.
    auto lookup = storedDescription(services.queryService, read->screenshotId);
    const std::optional<QString> description = co_await std::move(lookup);
    QStringList combined;
    // An empty prompt is left out, as it would put a bare line feed before the description.
    if (!prompt.isEmpty()) combined.append(prompt);
    if (description) combined.append(*description);
    if (!combined.isEmpty() && requests.text) {
        auto request = requests.text(combined.join(QLatin1Char('\n')));
        answer = co_await std::move(request);
        if (isTitle(answer)) co_return *answer;
    }
    co_return fallbackTitle(fallbackSource(description, text.lines));
}

} // namespace glimmerdeck::naming
