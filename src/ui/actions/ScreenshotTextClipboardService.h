#pragma once

#include "library/ScreenshotSource.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace glimmerdeck {
class OCRService;
}

namespace glimmerdeck::ui {

// Copies the recognised text of one screenshot to the clipboard, recognising it first when nothing
// is stored for it yet, so the copy works before processing has reached the screenshot. Logs
// nothing: the caller shows the message.
//
// Main thread, like the text-recognition service it asks; recognition itself runs on that
// service's threads.
class ScreenshotTextClipboardService {
public:
    struct CopyResult {
        bool copied = false;
        qsizetype characterCount = 0; // user-perceived characters of the copied text
        QString message;
        friend bool operator==(const CopyResult&, const CopyResult&) = default;
    };

    static inline const QString noTextMessage = QStringLiteral("No text found in screenshot");
    static inline const QString copiedMessage = QStringLiteral("Copied screenshot text");
    static inline const QString failedMessage = QStringLiteral("Failed to copy screenshot text");

    // Puts the text on the emptied clipboard and says whether the clipboard holds it now.
    using PutText = std::function<bool(const QString& text)>;

    // `putText` empty: the application clipboard, read back to confirm.
    explicit ScreenshotTextClipboardService(OCRService& ocr, PutText putText = {});

    // The stored text when it holds more than blanks, exactly as stored; otherwise the screenshot is
    // recognised (unless a text, even an empty one, is stored already) and the stored text is read
    // again and returned as it is: none, empty or text.
    QCoro::Task<std::optional<QString>> recognizedText(library::ScreenshotSource screenshot);
    // Clears the clipboard and puts the untrimmed text on it. A text that is missing or only blanks
    // leaves the clipboard alone.
    QCoro::Task<CopyResult> copyText(library::ScreenshotSource screenshot);

private:
    OCRService& m_ocr;
    const PutText m_putText;
};

} // namespace glimmerdeck::ui
