/*
 * Sets up a sidebar header whose time, log and crash reports a test controls or can read, and
 * drives its support form through mouse clicks. SetUp leaves the header empty, so a fixture built
 * on the rig calls makeHeader() with its own actions before using any helper that touches the
 * form. Sends finish asynchronously, so the helpers wait on a condition the caller supplies.
 * Teardown takes things down in the reverse order of their dependence.
 */
#pragma once

#include "core/VirtualClock.h"
#include "logging/CrashReporter.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "ui/sidebar/SidebarHeaderView.h"
#include "ui/sidebar/SupportFormPopup.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <ostream>
#include <mutex>

namespace glimmerdeck::ui {

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// SupportSendState and not in the test namespace.
inline void PrintTo(const SupportSendState& state, std::ostream* out) {
    // Indexed by the enumerator's value, so the names must keep the order of Phase.
    static const char* const phases[] = {"idle", "sending", "sent"};
    *out << phases[static_cast<int>(state.phase())];
    // A failure is added to the phase, as in "idle failed(It broke, No.)", or "idle failed(no
    // report, No.)" when it carries no report.
    if (const auto& failure = state.failure()) {
        *out << " failed(" << (failure->report ? failure->report->description.toStdString() : "no report") << ", "
             << failure->message.toStdString() << ")";
    }
}

} // namespace glimmerdeck::ui

namespace glimmerdeck::ui::test {

// Errors handed to crash reporting, as the logger passes them on.
class SupportFormCrashReports final : public CrashReporter {
public:
    // Keeps the message alone. The lock covers errors logged from background threads while a test
    // reads the list.
    void captureError(const QString& message, LoggingConfig::Category, const std::optional<SentryIssueGroup>&,
                      const QString&, int) override {
        std::lock_guard lock(m_mutex);
        m_messages.append(message);
    }
    QStringList messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

// A sidebar header on a virtual clock, a recorded platform log and recorded crash reports, and the
// moves a user makes on its form and alerts.
class SupportFormRig : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        LoggingConfig::Environment environment;
        environment.enabled = QStringLiteral("1");
        environment.level = QStringLiteral("info");
        logger = std::make_unique<glimmerdeck::test::LoggerHarness>(paths(), environment);
        AppLogger::setCrashReporter(crashReports);
        clock = std::make_shared<VirtualClock>();
    }
    // The header goes first so that it starts no more work, and what is still running is drained
    // while the logger and crash reporter exist. The temporary root goes last.
    void TearDown() override {
        header.reset();
        glimmerdeck::test::drainBackgroundWork();
        AppLogger::setCrashReporter(nullptr);
        logger.reset();
        TempRootTest::TearDown();
    }

    void makeHeader(SidebarSupportActions actions) {
        header = std::make_unique<SidebarHeaderView>(std::move(actions), clock);
        header->resize(260, header->sizeHint().height());
        header->show();
    }
    SupportFormPopup& form() const { return *header->supportForm(); }

    // A failed ASSERT here returns from this helper only, and the calling test carries on.
    void openForm() {
        QTest::mouseClick(header->supportButton(), Qt::LeftButton);
        ASSERT_TRUE(header->isShowingSupport());
        ASSERT_TRUE(form().isVisible());
    }
    void fill(const QString& description, const QString& replyTo = {}) {
        form().descriptionEditor()->setPlainText(description);
        form().replyToField()->setText(replyTo);
    }
    void clickSend() { QTest::mouseClick(form().sendButton(), Qt::LeftButton); }

    // Fills the form, sends and waits until the send reached the actions.
    void sendFromForm(const QString& description, const std::function<bool()>& arrived) {
        if (!header->isShowingSupport()) openForm();
        form().descriptionEditor()->setPlainText(description);
        clickSend();
        ASSERT_TRUE(glimmerdeck::test::waitUntil(arrived));
    }

    // An alert that still exists but is hidden counts as none.
    QMessageBox* visibleFailureAlert() const {
        QMessageBox* alert = header->failureAlert();
        return alert && alert->isVisible() ? alert : nullptr;
    }
    static QStringList buttonTexts(const QMessageBox& alert) {
        QStringList texts;
        for (const QAbstractButton* button : alert.buttons()) texts.append(button->text());
        // QMessageBox orders its buttons by platform, so the texts are sorted to compare alike
        // everywhere.
        texts.sort();
        return texts;
    }
    static QString informativeText(const QMessageBox& alert) { return alert.informativeText(); }
    static void clickAlertButton(QMessageBox& alert, const QString& text) {
        for (QAbstractButton* button : alert.buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        // Without an exact match of the text the test fails but doesn't stop.
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // The platform log's lines of the error type (errors and warnings).
    QStringList problemLines() const {
        QStringList lines;
        for (const SystemLogEntry& entry : logger->systemLog->entries()) {
            if (entry.type == SystemLogType::error) lines.append(entry.message);
        }
        return lines;
    }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logger;
    std::shared_ptr<SupportFormCrashReports> crashReports = std::make_shared<SupportFormCrashReports>();
    std::shared_ptr<VirtualClock> clock;
    std::unique_ptr<SidebarHeaderView> header;
};

} // namespace glimmerdeck::ui::test
