#pragma once

#include "analysis/SigLIP2ModelSource.h"
#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "engines/inference/GgufWriter.h"
#include "kit/ModelPackageValidator.h"
#include "library/ModelDownloadTracker.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "models/ModelInstaller.h"
#include "models/ModelReadinessService.h"
#include "models/ModelSources.h"
#include "models/TextEmbeddingModelOwner.h"
#include "models/VisualDescriptionSetup.h"
#include "support/TestGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <stdexcept>

namespace glimmerdeck::app::rigs {

// The text model's owner: a preload waits while the test holds the gate closed, then loads and
// records the load as the real owner does.
class GatedTextModel final : public models::TextEmbeddingModelOwner {
public:
    explicit GatedTextModel(std::shared_ptr<Settings> settings) : m_settings(std::move(settings)) {}

    QCoro::Task<bool> preloadModel() override {
        ++preloads;
        if (const auto gate = m_gate) co_await gate->pass();
        m_settings->setBool(models::ModelReadinessService::textModelLoadedKey, true);
        co_return true;
    }
    QCoro::Task<> reset() override { co_return; }

    void close() { m_gate = std::make_shared<test::TestGate>(); }
    void open() {
        if (m_gate) m_gate->open();
        m_gate.reset();
    }
    bool isHeld() const { return m_gate && m_gate->waiterCount() > 0; }

    int preloads = 0;

private:
    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<test::TestGate> m_gate;
};

// The visual descriptions with their files at hand.
class PresentVisualDescription final : public models::VisualDescriptionSetup {
public:
    QCoro::Task<> prepareArtifacts(std::function<void(double)> progress) override {
        if (progress) progress(1.0);
        co_return;
    }
    QCoro::Task<> cancelPreparation() override { co_return; }
    QCoro::Task<> resumeAfterArtifactsReady() override { co_return; }
};

// A real readiness service over the data folder of `paths`, as the app makes it, with no model hub
// (a model whose files are missing fails with the service's own message), the text model's owner and
// the visual descriptions scripted, and SigLIP 2 loading whenever its files are installed.
struct ModelReadinessRig {
    ModelReadinessRig(const AppPaths& paths, std::shared_ptr<Settings> settings)
        : fileUtils(std::make_shared<FileUtils>(paths)), settings(std::move(settings)),
          sources(std::make_shared<models::ModelSources>(fileUtils, std::nullopt, models::ModelManifest{})),
          text(this->settings) {}

    ~ModelReadinessRig() {
        text.open();
        if (service) service->cancelModelWorkTasks();
    }

    models::ModelReadinessService& make() {
        models::ModelReadinessService::Dependencies deps;
        deps.settings = settings;
        deps.clock = clock;
        deps.notificationCenter = &notifications;
        deps.downloadTracker = &tracker;
        deps.sources = sources;
        deps.installer = std::make_shared<models::ModelInstaller>(models::ModelInstaller::Dependencies{
            .fileUtils = fileUtils,
            .downloader = std::make_shared<models::ModelArtifactDownloader>(fileUtils),
            .manifest = {},
            .hubOrigin = std::nullopt,
            .convertSigLIP2 = {},
        });
        deps.textModel = &text;
        deps.visualDescription = &visual;
        deps.checkVisualEncoderAvailability = []() -> QCoro::Task<bool> { co_return true; };
        service = std::make_shared<models::ModelReadinessService>(std::move(deps));
        return *service;
    }

    // Small valid files where the service looks for the text model and SigLIP 2; `setUpBefore` also
    // leaves the flags an earlier run's loads leave, so that the service starts as on a later launch.
    void installModels(bool setUpBefore) {
        writeTinyGguf(sources->textEmbeddingInstallFolder() + QStringLiteral("/model.gguf"));
        const QString siglip = sources->siglip2InstallFolder();
        const QString weights = siglip + QStringLiteral("/.weights.gguf");
        writeTinyGguf(weights);
        for (const char* package : {SigLIP2ModelSource::imageEncoderPackage, SigLIP2ModelSource::textEncoderPackage})
            if (!ModelPackageValidator::writePackage(siglip + QLatin1Char('/') + QLatin1String(package), weights))
                throw std::runtime_error("cannot write a SigLIP 2 package");
        QFile::remove(weights);
        writeTinyGguf(siglip + QStringLiteral("/Tokenizer/tokenizer.gguf"));
        if (!sources->isTextEmbeddingModelInstalled() || !sources->resolveSigLIP2Artifacts())
            throw std::runtime_error("the installed models are not complete");
        if (setUpBefore) {
            settings->setBool(models::ModelReadinessService::textModelLoadedKey, true);
            settings->setBool(models::ModelReadinessService::siglip2LoadedKey, true);
        }
    }

    static void writeTinyGguf(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        inference::GgufWriter writer;
        writer.setString("general.architecture", "tiny");
        writer.addTensor("w", {8}, std::vector<float>(8, 0.5f));
        writer.write(QFile::encodeName(path).toStdString());
    }

    std::shared_ptr<FileUtils> fileUtils;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    NotificationCenter notifications;
    library::ModelDownloadTracker tracker;
    std::shared_ptr<models::ModelSources> sources;
    GatedTextModel text;
    PresentVisualDescription visual;
    std::shared_ptr<models::ModelReadinessService> service;
};

} // namespace glimmerdeck::app::rigs
