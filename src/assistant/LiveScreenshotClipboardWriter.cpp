/*
 * Replaces the clipboard's content with the text and compares what it reads back; without a
 * clipboard object it returns false.
 */
#include "assistant/LiveScreenshotClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace glimmerdeck::assistant {

bool LiveScreenshotClipboardWriter::writeText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace glimmerdeck::assistant
