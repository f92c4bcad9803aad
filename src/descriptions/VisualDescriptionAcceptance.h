#pragma once

#include "library/LowOCRVisualDescriptionFailureReason.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace glimmerdeck::descriptions {

// Phrases lower-cased, reduced to their words joined by single spaces, empty ones dropped, longest
// (in characters) first and equal lengths in ascending order.
QStringList normalizePromptEchoPhrases(const QStringList& phrases);

// A reply wrapped in a code fence (three backticks, perhaps a language tag and a line break) without
// the fence; any further fence inside the text is removed too.
QString stripOuterCodeFence(const QString& text);

// Whether the text says nothing beyond "this is a screenshot": one of the generic phrases, or words
// that are all generic or filler words.
bool isGenericOnlyDescription(const QString& text);

// Whether the text, after polite preambles, is one of the instructions the model was given.
bool isPromptEcho(const QString& text);

// The text to store for the model's raw sentence, or why it is rejected: always genericOnly,
// emptyOutput or promptEcho.
using VisualDescriptionAcceptance = std::variant<QString, library::LowOCRVisualDescriptionFailureReason>;
VisualDescriptionAcceptance acceptVisualDescription(const QString& rawText);

// Every list and rule above in one text: part of the description settings, so that a change of the
// policy makes the stored descriptions be produced again. Built once.
const QString& acceptancePolicySignature();

} // namespace glimmerdeck::descriptions
