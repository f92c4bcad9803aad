/*
 * Looks up a screenshot's stored text, has it recognised when that text is missing or blank, and
 * puts the result on the clipboard. Recognition delivers through the store, so recognizedText
 * reads the store a second time, and copyText turns the outcome into a result with a message.
 */
#include "ui/actions/ScreenshotTextClipboardService.h"

#include "analysis/OCRService.h"
#include "library/CharacterCount.h"

#include <QClipboard>
#include <QGuiApplication>

namespace glimmerdeck::ui {

namespace {

bool hasVisibleText(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }

// The platform may drop a string silently (no clipboard owner, a refused selection), so only the
// read-back says the text arrived.
bool putOnApplicationClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace

ScreenshotTextClipboardService::ScreenshotTextClipboardService(OCRService& ocr, PutText putText)
    : m_ocr(ocr), m_putText(putText ? std::move(putText) : PutText(&putOnApplicationClipboard)) {}

QCoro::Task<std::optional<QString>>
ScreenshotTextClipboardService::recognizedText(library::ScreenshotSource screenshot) {
    // The screenshot is a by-value parameter, so the coroutine keeps it alive across the waits
    // below.
    const QString id = screenshot.id();
    auto stored = co_await m_ocr.cachedText(id);
    if (hasVisibleText(stored)) co_return stored;
    co_await m_ocr.recognizeAndCacheIfNeeded(screenshot);
    co_return co_await m_ocr.cachedText(id);
}

QCoro::Task<ScreenshotTextClipboardService::CopyResult>
ScreenshotTextClipboardService::copyText(library::ScreenshotSource screenshot) {
    const std::optional<QString> text = co_await recognizedText(std::move(screenshot));
    if (!hasVisibleText(text)) co_return CopyResult{false, 0, noTextMessage};
    // Emptying first keeps the read-back honest: the same text left from an earlier copy would
    // otherwise pass for a successful one.
    QGuiApplication::clipboard()->clear();
    const bool copied = m_putText(*text);
    co_return CopyResult{copied, library::characterCount(*text), copied ? copiedMessage : failedMessage};
}

} // namespace glimmerdeck::ui
