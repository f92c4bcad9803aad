/*
 * Checks the dialog's wording, its answers and its look by driving a real
 * DesktopSetupConfirmationDialog. The first test feeds several counts to one dialog, the second
 * builds a new dialog for each way of answering because an answer closes it, and the third renders
 * the dialog to an image and reads its pixels. The label helpers return texts in the order
 * findChildren yields them, so the expected lists pin down the order of the children too, and the
 * pixel test relies on that order when it picks labels by index.
 */
#include "ui/sidebar/DesktopSetupConfirmationDialog.h"

#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/SymbolLabel.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace glimmerdeck::ui {
namespace {

class DesktopSetupConfirmationDialogTest : public glimmerdeck::test::TempRootTest {
protected:
    // The two lines with symbols are missing from the list expected of this helper, so it relies
    // on a SymbolLabel not being found as a QLabel.
    static QStringList labelTexts(const DesktopSetupConfirmationDialog& dialog) {
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
        return texts;
    }
    // Besides collecting the texts, this checks each label as it goes: a line cut short with an
    // ellipsis fails here even though its full text would still match the expected list.
    static QStringList symbolTexts(const DesktopSetupConfirmationDialog& dialog) {
        QStringList texts;
        for (const SymbolLabel* label : dialog.findChildren<SymbolLabel*>()) {
            EXPECT_EQ(label->accessibleName(), label->text());
            EXPECT_EQ(label->shownText(), label->text()) << "elided";
            texts.append(label->text());
        }
        return texts;
    }
};

TEST_F(DesktopSetupConfirmationDialogTest, ShowsTheTextsForTheCountAndUpdatesThemInPlace) {
    DesktopSetupConfirmationDialog dialog;
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    // Kept so that the end of each pass can compare pointers: equal texts alone would not reveal
    // that the labels had been rebuilt.
    QLabel* const title = dialog.findChild<QLabel*>();
    ASSERT_NE(title, nullptr);

    struct Case {
        qsizetype count;
        const char* move;
        const char* confirm;
    };
    // The order matters because the dialog is reused: going from 1200 to 1 must drop the plural,
    // and going to 0 must replace both the move line and the confirm title, so wording left over
    // from the previous count fails.
    for (const Case& c : {Case{1200, "Move 1200 loose screenshots into Desktop/Screenshots", "Use and Move Screenshots"},
                          Case{1, "Move 1 loose screenshot into Desktop/Screenshots", "Use and Move Screenshots"},
                          Case{0, "Move no files; no loose screenshots were found", "Use Desktop"}}) {
        SCOPED_TRACE(c.count);
        dialog.setCandidateCount(c.count);
        dialog.show();
        // Changed texts only schedule a new layout. Activating it here makes the width and the
        // geometries below belong to the current count.
        dialog.layout()->activate();
        EXPECT_EQ(dialog.candidateCount(), c.count);
        EXPECT_EQ(labelTexts(dialog),
                  (QStringList{QStringLiteral("Use Desktop Screenshots"), QStringLiteral("Turning this on will:"),
                               QStringLiteral("Other files will stay where they are. The move happens once, when you "
                                              "turn this on.")}));
        EXPECT_EQ(symbolTexts(dialog), (QStringList{QStringLiteral("Include Desktop screenshots in your library and search"),
                                                    QString::fromUtf8(c.move)}));
        EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog.confirmButton()->text(), QString::fromUtf8(c.confirm));
        EXPECT_EQ(dialog.width(), DesktopSetupConfirmationDialog::dialogWidth);
        // Nothing is clipped: every line fits inside the insets.
        for (QWidget* child : dialog.findChildren<QWidget*>()) {
            // Each side is shrunk by one pixel less than the inset, so a child may reach one pixel
            // into it: an inset of 20 would shrink the rectangle by 19. The geometry is compared
            // as dialog coordinates, which fits widgets placed directly in the dialog.
            EXPECT_TRUE(dialog.rect()
                            .adjusted(DesktopSetupConfirmationDialog::inset - 1, DesktopSetupConfirmationDialog::inset - 1,
                                      1 - DesktopSetupConfirmationDialog::inset, 1 - DesktopSetupConfirmationDialog::inset)
                            .contains(child->geometry()))
                << child->metaObject()->className();
        }
        // The same widgets throughout.
        EXPECT_EQ(dialog.findChild<QLabel*>(), title);
    }
}

TEST_F(DesktopSetupConfirmationDialogTest, ReturnConfirmsAndEscapeCancelOrClosingDismisses) {
    enum class Answer { confirmed, dismissed };
    struct Case {
        const char* name;
        std::function<void(DesktopSetupConfirmationDialog&)> act;
        Answer answer;
    };
    // Return, Enter and Escape go to the dialog itself, so the first two depend on QDialog passing
    // them to its default button. Space goes to the confirm button, which has to handle it as the
    // focused widget.
    const std::vector<Case> cases{
        {"Return", [](DesktopSetupConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, Answer::confirmed},
        {"Enter", [](DesktopSetupConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Enter); }, Answer::confirmed},
        {"the confirm button",
         [](DesktopSetupConfirmationDialog& d) { QTest::mouseClick(d.confirmButton(), Qt::LeftButton); },
         Answer::confirmed},
        {"Space on the focused confirm button",
         [](DesktopSetupConfirmationDialog& d) { QTest::keyClick(d.confirmButton(), Qt::Key_Space); },
         Answer::confirmed},
        {"Escape", [](DesktopSetupConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, Answer::dismissed},
        {"Cancel", [](DesktopSetupConfirmationDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); },
         Answer::dismissed},
        {"closing the window", [](DesktopSetupConfirmationDialog& d) { d.close(); }, Answer::dismissed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window owns the dialog, so the dialog is deleted at the end of the pass, even when
        // an ASSERT leaves early. The spies are declared later and are therefore destroyed first.
        QWidget window;
        window.resize(600, 400);
        window.show();
        auto* dialog = new DesktopSetupConfirmationDialog(&window);
        dialog->setCandidateCount(3);
        QSignalSpy accepted(dialog, &QDialog::accepted);
        QSignalSpy rejected(dialog, &QDialog::rejected);
        // Unlike exec(), open() returns at once, which lets the test go on and answer the dialog
        // itself.
        dialog->open();
        ASSERT_TRUE(dialog->isVisible());
        // Being the default makes the button answer Return, and having the focus makes it answer
        // Space, so both are needed for the cases above.
        EXPECT_TRUE(dialog->confirmButton()->isDefault());
        EXPECT_FALSE(dialog->cancelButton()->isDefault());
        EXPECT_EQ(dialog->focusWidget(), dialog->confirmButton());
        EXPECT_NE(dialog->cancelButton()->focusPolicy() & Qt::TabFocus, 0);

        // The dialog is still read after the answer, so answering may hide it but must not delete
        // it on the spot.
        c.act(*dialog);

        EXPECT_EQ(accepted.count(), c.answer == Answer::confirmed ? 1 : 0);
        EXPECT_EQ(rejected.count(), c.answer == Answer::dismissed ? 1 : 0);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(DesktopSetupConfirmationDialogTest, IsDrawnInTheLightAndTheDarkPalette) {
    for (const bool dark : {false, true}) {
        for (const qsizetype count : {qsizetype(0), qsizetype(1200)}) {
            SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString() + " " + std::to_string(count));
            DesktopSetupConfirmationDialog dialog;
            dialog.setPalette(detailGrabs::palette(dark));
            dialog.setCandidateCount(count);
            dialog.show();
            const QImage image = dialog.grab().toImage();
            detailGrabs::save(image, root(),
                              QStringLiteral("desktop-confirmation-%1-%2.png").arg(detailGrabs::paletteName(dark)).arg(count));

            const QColor window = detailGrabs::palette(dark).color(QPalette::Window);
            EXPECT_EQ(image.pixelColor(2, 2).rgb(), window.rgb());
            // The confirm button is filled with the accent.
            const QColor accent = detailGrabs::palette(dark).color(QPalette::Highlight);
            // Geometries are in logical pixels and the image in device pixels: at a ratio of 2, a
            // centre of (100, 50) is read at (200, 100).
            const QPoint button = dialog.confirmButton()->geometry().center() * image.devicePixelRatio();
            bool accentFill = false;
            // One exact match among the 41 columns is enough, since letters of the title may cover
            // some of the fill.
            for (int dx = -20; dx <= 20 && !accentFill; ++dx) {
                accentFill = image.pixelColor(button.x() + dx, button.y() - 6).rgb() == accent.rgb();
            }
            EXPECT_TRUE(accentFill);
            // Its title is drawn in the colour for text on the accent.
            const QRect buttonFrame = dialog.confirmButton()->geometry().adjusted(4, 4, -4, -4);
            const QRect buttonArea(buttonFrame.topLeft() * image.devicePixelRatio(),
                                   buttonFrame.size() * image.devicePixelRatio());
            bool lightText = false;
            for (int y = buttonArea.top(); y <= buttonArea.bottom() && !lightText; ++y) {
                for (int x = buttonArea.left(); x <= buttonArea.right() && !lightText; ++x) {
                    lightText = detailGrabs::luminance(image.pixelColor(x, y)) > 0.9;
                }
            }
            EXPECT_TRUE(lightText);
            // The note is dimmer than the title, and both stand out from the window.
            const auto inkOf = [&](const QWidget* label) {
                const QRect area(label->geometry().topLeft() * image.devicePixelRatio(),
                                 label->geometry().size() * image.devicePixelRatio());
                double extreme = detailGrabs::luminance(window);
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const double l = detailGrabs::luminance(image.pixelColor(x, y));
                        extreme = dark ? std::max(extreme, l) : std::min(extreme, l);
                    }
                }
                return std::abs(extreme - detailGrabs::luminance(window));
            };
            const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 3);
            // Index 0 is the title and index 2 the closing note. With a title at 0.8 the note
            // passes at 0.5 but fails at 0.75, which is not below 0.7.
            EXPECT_GT(inkOf(labels[0]), 0.6);
            EXPECT_GT(inkOf(labels[2]), 0.25);
            EXPECT_LT(inkOf(labels[2]), inkOf(labels[0]) - 0.1);
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
