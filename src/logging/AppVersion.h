#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace glimmerdeck {

// The app's identity keys: "CFBundleName" (the name), "CFBundleShortVersionString" (the version) and
// "CFBundleVersion" (the build), taken from the project when it was built.
QVariantMap mainBundleInfo();

// The entry for `key` when it is present and text (an empty text included); none otherwise.
std::optional<QString> infoDictionaryString(const QString& key, const QVariantMap& bundleInfo = mainBundleInfo());
std::optional<QString> bundleNameFromInfoDictionary(const QVariantMap& bundleInfo = mainBundleInfo());
std::optional<QString> bundleShortVersionString(const QVariantMap& bundleInfo = mainBundleInfo());

// "<version> (<build>)"; a missing or non-text version reads "unknown", a missing or non-text build "0".
QString appVersionDisplayString(const QVariantMap& bundleInfo = mainBundleInfo());

} // namespace glimmerdeck
