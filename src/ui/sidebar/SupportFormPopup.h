#pragma once

#include "ui/sidebar/SupportSendState.h"

#include <QFrame>

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;

namespace glimmerdeck::ui {

class ScreenshotPlaceholderPulse;

// The support form that drops down under the sidebar's Contact Support button: a title and a line of
// explanation, the issue editor, an optional reply address, the "Include recent error log" switch and
// the Send button, whose label follows the send phase. The form keeps what the user typed while it is
// closed; it reports Send and its closing and leaves the sending to its owner. A click outside and
// Escape close it, as for any popup. Main thread only.
class SupportFormPopup final : public QFrame {
    Q_OBJECT

public:
    // The whole form, insets included.
    static constexpr int formWidth = 240;
    static constexpr int inset = 16;
    static constexpr int spacing = 12;
    static constexpr int editorMinimumHeight = 96;

    explicit SupportFormPopup(QWidget* parent = nullptr);
    ~SupportFormPopup() override;

    // The Sending… spinner's frames; without a pulse it stands still.
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    QString descriptionText() const;
    void setDescriptionText(const QString& text);
    QString replyToText() const;
    void setReplyToText(const QString& text);
    bool attachesLogs() const;
    void setAttachesLogs(bool attaches);
    SupportSendState::Phase phase() const { return m_phase; }
    void setPhase(SupportSendState::Phase phase);
    // Send is offered in the idle phase for a description that is more than white space.
    bool canSend() const;

    // Shows the form under `anchor`, centred on it and kept on the anchor's screen, with the editor focused.
    void popUp(QWidget* anchor);

    QPlainTextEdit* descriptionEditor() const { return m_description; }
    QLineEdit* replyToField() const { return m_replyTo; }
    QAbstractButton* attachLogsSwitch() const { return m_attachLogs; }
    QAbstractButton* sendButton() const { return m_send; }

Q_SIGNALS:
    void sendRequested();
    // The form went off screen, whatever closed it.
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateSendButton();

    QPlainTextEdit* m_description = nullptr;
    QLineEdit* m_replyTo = nullptr;
    QAbstractButton* m_attachLogs = nullptr;
    QAbstractButton* m_send = nullptr;
    SupportSendState::Phase m_phase = SupportSendState::Phase::idle;
};

} // namespace glimmerdeck::ui
