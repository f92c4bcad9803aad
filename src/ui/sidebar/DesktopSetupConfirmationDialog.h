#pragma once

#include "ui/sidebar/DesktopOrganizationFlow.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace glimmerdeck::ui {

class SymbolLabel;

// The window-modal question before the Desktop becomes a library source: what turning it on does for
// a number of loose screenshots, with Cancel (Escape) and the confirm button (Return, the prominent
// one). Confirming accepts the dialog; Cancel, Escape and closing it reject it, so the owner answers
// accepted() with the flow's confirmation and rejected() with its cancellation.
class DesktopSetupConfirmationDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int dialogWidth = 440;
    static constexpr int inset = 16;
    static constexpr int spacing = 12;
    static constexpr int buttonRowExtraSpace = 6;

    explicit DesktopSetupConfirmationDialog(QWidget* parent = nullptr);

    // The content for that many loose screenshots; only the texts that differ are set again.
    void setCandidateCount(qsizetype count);
    qsizetype candidateCount() const { return m_candidateCount; }
    const DesktopSetupConfirmation& confirmation() const { return m_confirmation; }

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTexts();
    void applyFonts();
    void applyColors();

    qsizetype m_candidateCount = -1;
    DesktopSetupConfirmation m_confirmation;
    QLabel* m_title;
    QLabel* m_intro;
    SymbolLabel* m_include;
    SymbolLabel* m_move;
    QLabel* m_note;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};

} // namespace glimmerdeck::ui
