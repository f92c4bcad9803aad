#pragma once

#include "ModelFixtures.h"

#include "analysis/LogCapture.h"
#include "core/Settings.h"
#include "logging/FileUtils.h"
#include "models/ModelReadinessService.h"
#include "models/ModelSources.h"
#include "support/TempRoot.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace glimmerdeck::test {

// A readiness service over a temporary data folder, its own defaults and captured logs.
class ReadinessRig : public TempRootTest {
protected:
    using Service = models::ModelReadinessService;
    using Phase = Service::LaunchPhase;

    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<LogCapture>(root());
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        fileUtils = std::make_shared<FileUtils>(paths());
        sources = std::make_shared<models::ModelSources>(fileUtils, std::nullopt, models::ModelArchiveManifest{}, std::nullopt);
    }
    void TearDown() override {
        service.reset();
        logs.reset();
        TempRootTest::TearDown();
    }

    virtual Service::Dependencies dependencies() {
        Service::Dependencies deps;
        deps.settings = settings;
        deps.sources = sources;
        deps.markLaunchPhase = [this](Phase phase) { phases.push_back(phase); };
        return deps;
    }
    Service& make() {
        service = std::make_shared<Service>(dependencies());
        return *service;
    }

    void installTextModel() { writeTextModelFolder(sources->textEmbeddingInstallFolder()); }
    void installSigLIP2() { writeSigLIP2Folder(sources->siglip2InstallFolder()); }

    QStringList infoLines(const QString& prefix = {}) const { return logs->messages(SystemLogType::info, prefix); }
    // Warnings and errors (the platform log keeps both as errors).
    QStringList problemLines(const QString& prefix = {}) const { return logs->messages(SystemLogType::error, prefix); }

    std::unique_ptr<LogCapture> logs;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<FileUtils> fileUtils;
    std::shared_ptr<models::ModelSources> sources;
    std::shared_ptr<Service> service;
    std::vector<Phase> phases;
};

} // namespace glimmerdeck::test
