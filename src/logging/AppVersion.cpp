/*
 * Builds the app's identity map from compile-time macros and reads text entries back out of such a
 * map, with fallbacks for the version shown to users.
 */
#include "logging/AppVersion.h"

namespace glimmerdeck {

QVariantMap mainBundleInfo() {
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleName"), QStringLiteral("Glimmerdeck"));
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(GLIMMERDECK_SHORT_VERSION));
    const QString build = QStringLiteral(GLIMMERDECK_BUILD_VERSION);
    // An empty build leaves the key out, so the display string falls back to "0" instead of
    // showing "()".
    if (!build.isEmpty()) info.insert(QStringLiteral("CFBundleVersion"), build);
    return info;
}

std::optional<QString> infoDictionaryString(const QString& key, const QVariantMap& bundleInfo) {
    // A missing key yields an invalid QVariant, so this one type check covers both absent and
    // non-text entries; a number is not converted.
    const QVariant value = bundleInfo.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QString> bundleNameFromInfoDictionary(const QVariantMap& bundleInfo) {
    return infoDictionaryString(QStringLiteral("CFBundleName"), bundleInfo);
}

std::optional<QString> bundleShortVersionString(const QVariantMap& bundleInfo) {
    return infoDictionaryString(QStringLiteral("CFBundleShortVersionString"), bundleInfo);
}

// Version "1.2" without a build reads "1.2 (0)"; an empty map reads "unknown (0)".
QString appVersionDisplayString(const QVariantMap& bundleInfo) {
    return bundleShortVersionString(bundleInfo).value_or(QStringLiteral("unknown")) + QStringLiteral(" (") +
           infoDictionaryString(QStringLiteral("CFBundleVersion"), bundleInfo).value_or(QStringLiteral("0")) +
           QLatin1Char(')');
}

} // namespace glimmerdeck
