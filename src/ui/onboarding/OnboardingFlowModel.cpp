/*
 * Turns the onboarding service's step, the two source flags and the readiness of the models into
 * two cached snapshots, the footer and the card's presentation. Changes to these inputs go through
 * update(), which rebuilds both and signals only a difference. Navigation goes out to the service
 * and comes back through its currentStepChanged signal, so the step itself is read from the
 * service each time. Model loads run as tasks that write nothing back here; the owner has to call
 * readinessChanged() to have their progress read.
 */
#include "ui/onboarding/OnboardingFlowModel.h"

#include "core/TaskHandle.h"
#include "models/OnboardingModelReadinessProviding.h"
#include "ui/onboarding/OnboardingService.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

OnboardingFlowModel::OnboardingFlowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // Read before the presentation is built, because makePresentation() takes the connection from
    // this field. Both snapshots are filled before the signals are connected, so the first
    // update() compares against real values and not against defaults.
    m_lastConnected = isConnected();
    m_footer = makeFooter();
    m_presentation = makePresentation();
    OnboardingService* onboarding = m_dependencies.onboarding;
    connect(onboarding, &OnboardingService::currentStepChanged, this, &OnboardingFlowModel::stepDidChange);
    connect(onboarding, &OnboardingService::captureCopiedImagesChanged, this, &OnboardingFlowModel::update);
    connect(onboarding, &OnboardingService::availableStepsChanged, this, &OnboardingFlowModel::update);
}

OnboardingFlowModel::~OnboardingFlowModel() = default;

OnboardingStep OnboardingFlowModel::currentStep() const { return m_dependencies.onboarding->currentStep(); }

void OnboardingFlowModel::setHasSelectedDesktopFolder(bool selected) {
    if (selected == m_hasSelectedDesktopFolder) return;
    m_hasSelectedDesktopFolder = selected;
    Q_EMIT hasSelectedDesktopFolderChanged(selected);
    update();
}

void OnboardingFlowModel::setPhotosLibraryEnabled(bool enabled) {
    if (enabled == m_isPhotosLibraryEnabled) return;
    m_isPhotosLibraryEnabled = enabled;
    Q_EMIT isPhotosLibraryEnabledChanged(enabled);
    update();
}

void OnboardingFlowModel::setHasStartedModelDownload(bool started) {
    // False is ignored, so a binding that writes it cannot reopen the automatic start. Neither
    // snapshot reads this flag, so no update() is needed.
    if (!started || m_hasStartedModelDownload) return;
    m_hasStartedModelDownload = true;
    Q_EMIT hasStartedModelDownloadChanged(true);
}

void OnboardingFlowModel::appeared() { startPreparationIfNeeded(currentStep()); }

void OnboardingFlowModel::goBack() {
    if (currentStep() == OnboardingStep::welcomeOverview) return;
    // Set before the service moves: currentStepChanged is emitted inside previousStep(), and a
    // handler of stepChanged() may read the direction there.
    m_isNavigatingBack = true;
    m_dependencies.onboarding->previousStep();
}

void OnboardingFlowModel::goForward() {
    // advanceStep() does no such check of its own, so this one keeps the sources step from being
    // left without a source.
    if (!m_footer.isPrimaryEnabled) return;
    m_isNavigatingBack = false;
    m_dependencies.onboarding->advanceStep();
}

void OnboardingFlowModel::startModelDownload() { loadModels(); }

void OnboardingFlowModel::retryModelDownload() { retryModels(); }

void OnboardingFlowModel::readinessChanged() { update(); }

void OnboardingFlowModel::connectivityChanged() {
    const bool connected = isConnected();
    if (connected == m_lastConnected) return;
    // Stored before update(), which builds the error sentence from this field.
    m_lastConnected = connected;
    update();
    if (!connected || currentStep() == OnboardingStep::welcomeOverview) return;
    const models::OnboardingModelReadinessProviding& readiness = *m_dependencies.readiness;
    // Only a load that has failed and is not already running again is retried; one still in
    // progress is left alone.
    if (!readiness.errorMessage().isEmpty() && !readiness.isLoading()) retryModels();
}

void OnboardingFlowModel::stepDidChange(OnboardingStep step) {
    // The snapshots are renewed first, so a handler of stepChanged() finds the footer of the new
    // step.
    update();
    Q_EMIT stepChanged(step);
    startPreparationIfNeeded(step);
}

void OnboardingFlowModel::startPreparationIfNeeded(OnboardingStep step) {
    if (step == OnboardingStep::welcomeOverview || m_hasStartedModelDownload || m_dependencies.readiness->isReady()) return;
    // Set before the load starts, so coming back to this step or a second appeared() asks for
    // nothing more. When the models are ready already, the flag stays false.
    setHasStartedModelDownload(true);
    loadModels();
}

void OnboardingFlowModel::loadModels() {
    if (m_dependencies.refreshConnectionStatus) m_dependencies.refreshConnectionStatus();
    // Not tied to the window: a load keeps going when set-up moves on or the window goes.
    TaskHandle::start([readiness = m_dependencies.readiness](CancellationToken) { return readiness->loadAllModels(); });
}

void OnboardingFlowModel::retryModels() {
    TaskHandle::start([readiness = m_dependencies.readiness](CancellationToken) { return readiness->retryAllModels(); });
}

void OnboardingFlowModel::update() {
    const Footer footer = makeFooter();
    if (footer != m_footer) {
        m_footer = footer;
        Q_EMIT footerChanged();
    }
    const SetupStepPresentation presentation = makePresentation();
    if (presentation != m_presentation) {
        m_presentation = presentation;
        Q_EMIT presentationChanged();
    }
}

OnboardingFlowModel::Footer OnboardingFlowModel::makeFooter() const {
    const OnboardingService& onboarding = *m_dependencies.onboarding;
    const models::OnboardingModelReadinessProviding& readiness = *m_dependencies.readiness;
    const OnboardingStep step = onboarding.currentStep();
    const bool hasSource = m_isPhotosLibraryEnabled || m_hasSelectedDesktopFolder || onboarding.captureCopiedImages();
    Footer footer;
    footer.showsBack = step != OnboardingStep::welcomeOverview;
    footer.primaryTitle = primaryTitle(step);
    switch (step) {
    // The ready step does not wait for the models: text search needs none, the download goes on
    // after set-up (the tray shows it), and without a network it would never end.
    case OnboardingStep::welcomeOverview:
    case OnboardingStep::assistants:
    case OnboardingStep::ready: footer.isPrimaryEnabled = true; break;
    case OnboardingStep::screenshotSources: footer.isPrimaryEnabled = hasSource; break;
    }
    // On the sources step a missing source outranks a running load: with isLoading() true and no
    // source the status is validation, and once a source is chosen it turns to preparing.
    if (step == OnboardingStep::screenshotSources && !hasSource)
        footer.status = StatusArea::validation;
    else if (step != OnboardingStep::welcomeOverview && step != OnboardingStep::ready && readiness.isLoading())
        footer.status = StatusArea::preparing;
    footer.progress = clampedFraction(readiness.progress());
    const QList<OnboardingStep> steps = onboarding.availableSteps();
    const qsizetype position = steps.indexOf(step);
    // With the steps welcome, sources and ready, the ready step has position 2 and reads 3 of 3. A
    // step that is not in the list has position -1 and reads as 1.
    footer.stepNumber = position < 0 ? 1 : static_cast<int>(position) + 1;
    footer.stepCount = static_cast<int>(steps.size());
    return footer;
}

SetupStepPresentation OnboardingFlowModel::makePresentation() const {
    const models::OnboardingModelReadinessProviding& readiness = *m_dependencies.readiness;
    const QString error = readiness.errorMessage();
    std::optional<QString> sentence;
    if (!error.isEmpty()) {
        // The models' own failures read as what to do; anything else (the description model) as itself.
        sentence = readiness.searchModelReadiness().sentence(m_lastConnected, setupRetryHint);
        if (!sentence) sentence = error;
    }
    return SetupStepPresentation{
        .isLoading = readiness.isLoading(),
        .progress = clampedFraction(readiness.progress()),
        .isReady = readiness.isReady(),
        .errorMessage = sentence,
        .isConnected = m_lastConnected,
        .errorDetail = error,
    };
}

bool OnboardingFlowModel::isConnected() const {
    return !m_dependencies.isConnected || m_dependencies.isConnected();
}

QString OnboardingFlowModel::stepCounterText(int number, int count) {
    return QCoreApplication::translate("OnboardingView", "Step %1 of %2").arg(number).arg(count);
}

QString OnboardingFlowModel::primaryTitle(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcomeOverview: return QStringLiteral("Get Started");
    case OnboardingStep::screenshotSources:
    case OnboardingStep::assistants: return QStringLiteral("Continue");
    case OnboardingStep::ready: break;
    }
    return QStringLiteral("Open Glimmerdeck");
}

double OnboardingFlowModel::clampedFraction(double fraction) {
    // std::clamp would hand a NaN back unchanged, since both of its comparisons are false, and
    // percentText() would then cast it to int, which is undefined.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

// 0.999 gives 99 and 1.0 gives 100; the clamp comes before the nudge, so the nudge cannot lift the
// result above 100.
QString OnboardingFlowModel::percentText(double fraction) {
    const QLocale locale;
    // Truncated, so a preparation at 99.9 % does not read done; the nudge keeps 0.29 from reading 28.
    const int percent = static_cast<int>(std::floor(clampedFraction(fraction) * 100 + 1e-9));
    return locale.toString(percent) + locale.percent();
}

} // namespace glimmerdeck::ui
