#include "logging/AppVersion.h"

namespace glimmerdeck {

QVariantMap mainBundleInfo() {
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(GLIMMERDECK_SHORT_VERSION));
    const QString build = QStringLiteral(GLIMMERDECK_BUILD_VERSION);
    if (!build.isEmpty()) info.insert(QStringLiteral("CFBundleVersion"), build);
    return info;
}

QString appVersionDisplayString(const QVariantMap& bundleInfo) {
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant value = bundleInfo.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString) return std::nullopt;
        return value.toString();
    };
    return text("CFBundleShortVersionString").value_or(QStringLiteral("unknown")) + QStringLiteral(" (") +
           text("CFBundleVersion").value_or(QStringLiteral("0")) + QLatin1Char(')');
}

} // namespace glimmerdeck
