#pragma once

#include "core/CancellationToken.h"
#include "platform/textrecognition/TextRecognizer.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::library {
class QueryService;
}

namespace glimmerdeck::naming {

// A title is at most 100 characters and 210 bytes of UTF-8, as cleanTitle makes it; the empty string
// means no title.

// Asks the system language model for a title from a prompt; nothing when it gives no usable answer.
using TextTitleRequest = std::function<QCoro::Task<std::optional<QString>>(QString prompt)>;
// Asks the system language model for a title from an image (the 1200 px thumbnail) and a prompt.
using ImageTitleRequest = std::function<QCoro::Task<std::optional<QString>>(QImage image, QString prompt)>;

// The model requests a title may use; an empty function is a request that is not available.
struct ScreenshotTitleRequests {
    TextTitleRequest text;
    ImageTitleRequest image;
};

// What title generation reads besides the file.
struct ScreenshotTitleServices {
    // The process's query service, for the stored visual description; must outlive every call.
    library::QueryService* queryService = nullptr;
    // Reads the file's text (at the image's native resolution).
    std::shared_ptr<TextRecognizer> recognizer;
};

// The requests available now. There is no on-device system language model on this platform, so none
// is: every title comes from the recognised text or the stored description.
ScreenshotTitleRequests availableTitleRequests();

// The title of one screenshot file, or the empty title. Never throws: every failure ends in the
// fallback title or in the empty title. Decoding and recognition run on the thread pool; the requests
// and the description lookup are awaited on the calling thread. A cancelled token ends the call with
// the empty title at its checks; a request already running is awaited first and its title kept.
QCoro::Task<QString> generateScreenshotTitle(QUrl fileUrl, ScreenshotTitleRequests requests,
                                             ScreenshotTitleServices services, CancellationToken token = {});

} // namespace glimmerdeck::naming
