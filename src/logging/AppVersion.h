#pragma once

#include <QString>
#include <QVariantMap>

namespace glimmerdeck {

// The app's version keys: "CFBundleShortVersionString" (the version) and "CFBundleVersion" (the build),
// taken from the project's version when it was built.
QVariantMap mainBundleInfo();

// "<version> (<build>)"; a missing or non-text version reads "unknown", a missing or non-text build "0".
QString appVersionDisplayString(const QVariantMap& bundleInfo = mainBundleInfo());

} // namespace glimmerdeck
