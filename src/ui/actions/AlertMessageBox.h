#pragma once

#include <QList>
#include <QMessageBox>
#include <QStringList>

namespace glimmerdeck::ui {

// The app's alert as a window-modal message box on `parent`, not yet open: the title in bold with the
// informative text below it, the buttons in order (the first accepts; `cancelButton`, when one, rejects
// and takes Escape; `defaultButton` takes Return). No buttons: the single "OK". Main thread.
class AlertMessageBox {
public:
    struct Content {
        QMessageBox::Icon icon = QMessageBox::Warning;
        QString title;
        QString informativeText;
        QStringList buttons;
        int defaultButton = 0;
        int cancelButton = -1;
    };

    AlertMessageBox(QWidget* parent, const Content& content);

    QMessageBox* box() const { return m_box; }
    // The index of the button that closed the box; -1 for none.
    int chosenButton() const;

private:
    QMessageBox* m_box;
    QList<QAbstractButton*> m_buttons;
};

} // namespace glimmerdeck::ui
