#include "models/ModelSetupFailures.h"

#include "core/GlimmerdeckError.h"
#include "engines/inference/InferenceError.h"
#include "kit/SigLIP2EmbeddingProcessor.h"
#include "kit/TextEmbeddingProcessor.h"
#include "models/ModelArtifactDownloader.h"

#include <QStringList>

#include <system_error>

namespace glimmerdeck::models {

namespace {

QString caseName(SigLIP2Error::Kind kind) {
    switch (kind) {
    case SigLIP2Error::Kind::modelNotFound: return QStringLiteral("modelNotFound");
    case SigLIP2Error::Kind::invalidEmbeddingDimension: return QStringLiteral("invalidEmbeddingDimension");
    case SigLIP2Error::Kind::modelNotLoaded: return QStringLiteral("modelNotLoaded");
    case SigLIP2Error::Kind::tokenizerNotAvailable: return QStringLiteral("tokenizerNotAvailable");
    case SigLIP2Error::Kind::imagePreprocessingFailed: return QStringLiteral("imagePreprocessingFailed");
    case SigLIP2Error::Kind::invalidOutput: return QStringLiteral("invalidOutput");
    }
    return QStringLiteral("other");
}

QString entry(const char* domain, long long code) {
    return QStringLiteral("domain=%1 code=%2").arg(QLatin1String(domain)).arg(code);
}

QString entryOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ModelArtifactDownloader::NetworkError& e) {
        return entry("network", e.code());
    } catch (const ModelArtifactDownloader::FileError& e) {
        return entry("file", e.code());
    } catch (const ModelArtifactDownloader::DiskSpaceError& e) {
        return QStringLiteral("domain=disk needed=%1 available=%2").arg(e.needed()).arg(e.available());
    } catch (const inference::InferenceError&) {
        return entry("inference", 0);
    } catch (const std::system_error& e) {
        const bool posix = e.code().category() == std::generic_category() || e.code().category() == std::system_category();
        return entry(posix ? "posix" : "other", e.code().value());
    } catch (...) {
        return entry("other", 0);
    }
}

std::exception_ptr underlying(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        return nested.nested_ptr();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

QString ModelSetupFailures::describe(const std::exception_ptr& error) {
    if (!error) return entry("other", 0);
    try {
        std::rethrow_exception(error);
    } catch (const ModelArtifactDownloader::DownloadError& e) {
        return ModelArtifactDownloader::DownloadError::caseName(e.kind());
    } catch (const SigLIP2Error& e) {
        return caseName(e.kind());
    } catch (...) {
    }
    QStringList entries;
    for (auto current = error; current && entries.size() < 4; current = underlying(current)) entries << entryOf(current);
    return entries.join(QStringLiteral("; underlying: "));
}

std::optional<QString> ModelSetupFailures::downloadFailureReason(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (const GlimmerdeckError& e) {
        return e.description();
    } catch (...) {
        return std::nullopt;
    }
}

bool ModelSetupFailures::meansNoNetwork(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ModelArtifactDownloader::NetworkError& e) {
        return e.meansNoNetwork();
    } catch (...) {
        return false;
    }
}

QString ModelSetupFailures::textModelFailedToInitialize(const std::optional<QString>& reason) {
    const QString text = TextEmbeddingProcessor::ModelContract::displayName() + QStringLiteral(" failed to initialize");
    return reason ? text + QStringLiteral(": ") + *reason : text;
}

QString ModelSetupFailures::siglip2DownloadFailed(const std::optional<QString>& reason) {
    if (reason)
        return QStringLiteral("SigLIP 2 model files could not be downloaded or installed: %1 Retry setup.").arg(*reason);
    return QStringLiteral("SigLIP 2 model files could not be downloaded or installed. Check your connection and retry setup.");
}

QString ModelSetupFailures::siglip2PreparationFailed() {
    return QStringLiteral("SigLIP 2 model files could not be prepared. Retry setup.");
}

QString ModelSetupFailures::siglip2LoadFailedAfterDownload() {
    return QStringLiteral("SigLIP 2 downloaded, but could not load on this computer. Retry setup; if it fails again, "
                          "send support diagnostics.");
}

QString ModelSetupFailures::siglip2LoadFailed() {
    return QStringLiteral("SigLIP 2 could not load on this computer. Retry setup; if it fails again, send support "
                          "diagnostics.");
}

QString ModelSetupFailures::visualModelUnavailable() {
    return QStringLiteral("Liquid screen-understanding model unavailable");
}

QString ModelSetupFailures::downloadStopped() {
    return QStringLiteral("The download was stopped. Retry to go on from where it stopped.");
}

QString ModelSetupFailures::noDownloadInThisBuild(const QString& displayName, const QString& convertCommand) {
    return QStringLiteral("This build has no download for %1. Install it with \"tools/convert-models %2 <source "
                          "folder> --install\", then retry setup.")
        .arg(displayName, convertCommand);
}

} // namespace glimmerdeck::models
