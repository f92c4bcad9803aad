#pragma once

// The first-run state over a real settings file, a real screenshot renamer with scripted titles, a
// virtual clock a little ahead of the files' creation, its own notification centre and recorded
// scripting hooks.
#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "library/AppNotifications.h"
#include "library/CanonicalFileURL.h"
#include "naming/ScreenshotRenamer.h"
#include "sources/RenamedScreenshotHandling.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestGate.h"
#include "support/TestImages.h"
#include "ui/onboarding/OnboardingService.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <memory>

namespace glimmerdeck::ui::test {

// Titles by file name; a latched file's title waits at its gate until the test opens it.
class ScriptedTitles {
public:
    naming::ScreenshotRenamer::Suggestion suggestion() {
        return [this](QUrl file, CancellationToken) { return title(std::move(file)); };
    }
    void set(const QString& fileName, const QString& title) { m_titles.insert(fileName, title); }
    glimmerdeck::test::TestGate& latch(const QString& fileName) {
        std::shared_ptr<glimmerdeck::test::TestGate>& gate = m_gates[fileName];
        if (!gate) gate = std::make_shared<glimmerdeck::test::TestGate>();
        return *gate;
    }
    // The file names asked for, in order.
    QStringList asked;

private:
    QCoro::Task<QString> title(QUrl file) {
        const QString name = file.fileName();
        asked << name;
        if (const std::shared_ptr<glimmerdeck::test::TestGate> gate = m_gates.value(name)) co_await gate->pass();
        co_return m_titles.value(name);
    }

    QHash<QString, QString> m_titles;
    QHash<QString, std::shared_ptr<glimmerdeck::test::TestGate>> m_gates;
};

// The library's side of a rename: records each one, after `beforeAnswer` has looked.
class RecordingLibrary final : public sources::RenamedScreenshotHandling {
public:
    QCoro::Task<> handleScreenshotRenamed(QUrl original, QUrl renamed) override {
        renames.append({original, renamed});
        if (beforeAnswer) beforeAnswer(original, renamed);
        co_return;
    }

    QList<std::pair<QUrl, QUrl>> renames;
    std::function<void(const QUrl&, const QUrl&)> beforeAnswer;
};

// A small PNG that passes for a screenshot.
inline void writeScreenshot(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), path, "png");
}

class OnboardingServiceRig : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        renamer = std::make_unique<naming::ScreenshotRenamer>(settings, titles.suggestion(), clock);
        observation = center.addObserver(library::AppNotification::onboardingCompleted, nullptr, &context,
                                         [this](const Notification&) { note(QStringLiteral("posted")); });
    }
    void TearDown() override {
        service.reset();
        glimmerdeck::test::drainBackgroundWork();
        renamer.reset();
        LoggedTempRootTest::TearDown();
    }

    OnboardingService& make() {
        service.reset();
        service = std::make_unique<OnboardingService>(OnboardingService::Dependencies{
            .userDefaults = settings,
            .renamer = renamer.get(),
            .clock = clock,
            .notifications = &center,
            .setScriptingGuardActive =
                [this](bool active) { note(active ? QStringLiteral("guard on") : QStringLiteral("guard off")); },
            .enableScriptingAfterOnboarding = [this] { note(QStringLiteral("enable")); },
            .detectAssistantClient = detect,
        });
        return *service;
    }

    // A folder made under the root, as a folder URL.
    QUrl folder(const QString& relative) const {
        QDir().mkpath(path(relative));
        return QUrl::fromLocalFile(path(relative) + QLatin1Char('/'));
    }
    void note(const QString& entry) {
        record.append(entry);
        if (onNote) onNote(entry);
    }
    int countOf(const QString& entry) const { return int(record.count(entry)); }
    QStringList logLinesWith(const QString& text) const { return logMessages().filter(text); }

    std::shared_ptr<Settings> settings;
    // An hour ahead, so that files written now were made before a completion stamped with it.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(QDateTime::currentDateTimeUtc().addSecs(3600));
    ScriptedTitles titles;
    std::unique_ptr<naming::ScreenshotRenamer> renamer;
    NotificationCenter center;
    QObject context;
    NotificationObservation observation;
    // "guard on", "guard off", "enable" and "posted", in the order they happened.
    QStringList record;
    // Looks at the state as each entry is noted.
    std::function<void(const QString&)> onNote;
    std::function<QCoro::Task<bool>()> detect;
    std::unique_ptr<OnboardingService> service;
};

} // namespace glimmerdeck::ui::test
