#pragma once

#include "ui/widgets/ControlButton.h"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QPushButton;

namespace glimmerdeck::ui {

// The main action button of the client install panels: the large painted ControlButton, or with
// `compact` a small toolkit push button, accent-filled for the primary style and plain bordered for
// the others. Its click is `clicked`; it names itself to assistive technology by its title only,
// the panels attach their own label. Main thread only.
class InstallActionButton final : public QWidget {
    Q_OBJECT

public:
    InstallActionButton(const QString& title, const QString& icon, ControlButton::ButtonStyle style, bool compact,
                        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setSymbolName(const QString& icon);
    const QString& symbolName() const { return m_icon; }
    void setButtonStyle(ControlButton::ButtonStyle style);
    ControlButton::ButtonStyle buttonStyle() const { return m_style; }
    bool isCompact() const { return m_compact != nullptr; }
    // The label assistive technology reads for the button.
    void setAccessibleLabel(const QString& label);
    // The button that takes the click and the focus: a ControlButton or, compact, a QPushButton.
    QAbstractButton* button() const;
    // Whether the compact button wears the accent fill.
    bool isProminent() const;

Q_SIGNALS:
    void clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyCompactLook();

    QString m_icon;
    ControlButton::ButtonStyle m_style;
    ControlButton* m_large = nullptr;
    QPushButton* m_compact = nullptr;
};

} // namespace glimmerdeck::ui
