#pragma once

#include <QAbstractButton>

namespace glimmerdeck::ui {

// One assistant client in the sidebar's Assistants panel: a coloured dot, the client's name and, at
// the trailing edge, a one- or two-word state. The whole row takes clicks; a click, Space or Return
// while focused, or the accessibility press action emits clicked(). Assistive technology reads it as
// one button, "name, state"; the dot is decoration.
class SidebarAssistantClientRow final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Status { connected, notInstalled, notConfigured, configured, updateAvailable };
    // The dot says what the row reads: a green dot while connected, a green ring while set up and
    // waiting for the client (as the install panel's green check), orange while the set-up needs an
    // update, the secondary colour otherwise.
    enum class Tone { connected, configured, updateAvailable, inactive };

    static constexpr double dotSide = 8;
    static constexpr double ringWidth = 2;
    static constexpr double spacing = 12;
    static constexpr double verticalPadding = 3;
    // Room around the content for the focus outline; the owner's margins are smaller by as much.
    static constexpr double horizontalPadding = 4;

    explicit SidebarAssistantClientRow(const QString& clientName, QWidget* parent = nullptr);

    const QString& clientName() const { return m_clientName; }
    void setStatus(Status status);
    Status status() const { return m_status; }
    // "Connected", "Not installed", "Not configured", "Configured", "Update available".
    static QString statusText(Status status);
    static Tone tone(Status status);
    static QColor toneColor(Tone tone, const QPalette& palette);

    QRectF dotRect() const;
    QRectF nameRect() const;
    QRectF statusRect() const;
    QString shownName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont nameFont() const;
    QFont statusFont() const;
    void updateTexts();

    const QString m_clientName;
    Status m_status = Status::notConfigured;
    QString m_statusText;
};

} // namespace glimmerdeck::ui
