#pragma once

#include "core/Clock.h"
#include "ui/sidebar/SidebarSupportActions.h"
#include "ui/sidebar/SupportSendState.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QPushButton;
class QSpacerItem;
class QToolButton;

namespace glimmerdeck {
class TaskHandle;
}

namespace glimmerdeck::ui {

class ScreenshotPlaceholderPulse;
class SupportFormPopup;

// The top of the sidebar: the app's icon and name, and the Contact Support button that drops the
// support form down. Send hands the report to the support actions; while it runs the form reads
// "Sending…", after a success it thanks the user and closes 1.2 s later, and a failure closes it and
// shows an alert that offers to open the report as an e-mail draft or to export the logs instead. A
// failed draft offers the export; a failed export is shown too.
//
// What the user typed lives as long as the header, whether the form is open or not. The sends,
// drafts and exports are main-thread tasks that outlive the form (and the header: they drop their
// results when it is gone). Main thread only.
class SidebarHeaderView final : public QWidget {
    Q_OBJECT

public:
    static constexpr Nanoseconds sentDisplayTime = std::chrono::milliseconds(1200);
    static constexpr int iconSide = 26;
    static constexpr int iconSpacing = 10;

    // `clock` times the thank-you before the form closes.
    SidebarHeaderView(SidebarSupportActions actions, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    ~SidebarHeaderView() override;

    // The app's icon, painted as a picture only (assistive technology reads the name beside it); the
    // application's window icon until one is set, and no room kept while there is none.
    void setAppIcon(const QIcon& icon);
    // Frames of the Sending… spinner (and reduce motion); without it the spinner stands still.
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    bool isShowingSupport() const { return m_showingSupport; }
    void setShowingSupport(bool showing);
    const SupportSendState& sendState() const { return m_sendState; }
    QString descriptionText() const;
    QString replyToText() const;
    bool attachesLogs() const;

    QAbstractButton* supportButton() const;
    SupportFormPopup* supportForm() const { return m_form; }
    // The alert of a failed send or draft while it is on screen.
    QMessageBox* failureAlert() const { return m_failureAlert; }
    // The alert of a failed log export while it is on screen.
    QMessageBox* exportFailureAlert() const { return m_exportFailureAlert; }

Q_SIGNALS:
    void showingSupportChanged(bool showing);
    void sendStateChanged();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void send();
    void openDraft(SupportReport report);
    void exportLogs();
    void setSendState(SupportSendState state);
    // Shows, updates or closes the failure alert so that it is on screen exactly while a failure is pending.
    void presentFailure();
    void failureAlertFinished(QMessageBox* alert);
    void presentExportFailure(const QString& description);
    // The name's font and the support button's symbol, from the header's font and palette.
    void updateAppearance();
    void updateIconSlot();

    const SidebarSupportActions m_actions;
    const std::shared_ptr<Clock> m_clock;
    QIcon m_appIcon;
    QSpacerItem* m_iconSlot = nullptr;
    QSpacerItem* m_iconGap = nullptr;
    QLabel* m_name = nullptr;
    QToolButton* m_supportButton = nullptr;
    SupportFormPopup* m_form = nullptr;
    bool m_showingSupport = false;
    SupportSendState m_sendState;
    QPointer<QMessageBox> m_failureAlert;
    QPointer<QPushButton> m_openInMailButton;
    QPointer<QPushButton> m_exportLogsButton;
    QPointer<QMessageBox> m_exportFailureAlert;
    // The latest send, whose wait before closing the form ends with the header.
    std::shared_ptr<TaskHandle> m_sendTask;
};

} // namespace glimmerdeck::ui
