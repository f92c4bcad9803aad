#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::ui {

// The first-run state the main window follows: whether set-up is complete and whether images copied
// to the clipboard are to be captured, as kept in the user defaults. The window's root view shows the
// set-up until the flag is true and swaps in place when it changes. Main thread only.
class OnboardingService final : public QObject {
    Q_OBJECT

public:
    static inline const QString onboardingCompletedKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString captureCopiedImagesKey = QStringLiteral("CaptureCopiedImages");
    static inline const QString namingIntroductionKey = QStringLiteral("HasSeenScreenshotNamingIntroduction");

    // Loads the stored state from `userDefaults` (required).
    explicit OnboardingService(std::shared_ptr<Settings> userDefaults, QObject* parent = nullptr);
    ~OnboardingService() override;

    bool isOnboardingCompleted() const { return m_isOnboardingCompleted; }
    bool captureCopiedImages() const { return m_captureCopiedImages; }
    const std::shared_ptr<Settings>& userDefaults() const { return m_userDefaults; }

    // Reads both values again: a data reset that removed the flag brings the set-up back.
    void reloadFromDefaults();
    // Records the completion (the introduction to naming counts as seen); nothing when already complete.
    void completeOnboarding();

Q_SIGNALS:
    void isOnboardingCompletedChanged(bool completed);

private:
    void setOnboardingCompleted(bool completed);

    std::shared_ptr<Settings> m_userDefaults;
    bool m_isOnboardingCompleted = false;
    bool m_captureCopiedImages = false;
};

} // namespace glimmerdeck::ui
