/*
 * Joins the settings into one text in a fixed order and hashes it, both once in the constructor.
 */
#include "descriptions/VisualSettingsFingerprint.h"

#include "library/QueryService.h"

#include <QCryptographicHash>
#include <QStringList>

#include <array>
#include <charconv>

namespace glimmerdeck::descriptions {
namespace {

// The shortest decimal text that reads back as the same single-precision value ("0.1", not the widened double's
// "0.10000000149011612").
QString shortestFloatText(float value) {
    // to_chars writes no terminating zero, so the text's length comes from the returned end
    // pointer. The result does not depend on the locale.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

} // namespace

VisualSettingsFingerprint::VisualSettingsFingerprint(const Inputs& inputs) {
    // Order and spelling are part of the hash: even swapping two entries makes stored descriptions
    // stale. The limits and temperature are declared apart from those in
    // VisualWorkerRequestValues, so change both together; otherwise the worker's setting changes
    // while the hash does not.
    const QStringList entries{
        QStringLiteral("model:") + library::LowOCRVisualDescriptionRecord::currentModelID,
        QStringLiteral("artifacts:") + inputs.artifactSignature,
        QStringLiteral("system:") + inputs.systemPrompt,
        QStringLiteral("prompt:") + inputs.imagePrompt,
        QStringLiteral("maxLongSide:") + QString::number(maxLongSide),
        QStringLiteral("maxTokens:") + QString::number(maxTokens),
        QStringLiteral("temperature:") + shortestFloatText(temperature),
        QStringLiteral("thinking:false"),
        QStringLiteral("sanitizer:") + inputs.acceptancePolicySignature,
    };
    m_text = entries.join(QLatin1Char('|'));
    m_settingsHash = QString::fromLatin1(QCryptographicHash::hash(m_text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace glimmerdeck::descriptions
