/*
 * Builds the widgets of one first-run step, all in the constructor: buildHeader() makes the labels
 * on top, then a switch on the step picks the content below. The member pointers that a step does
 * not use stay null, and later code tests them instead of the step. After construction the only
 * work left here is a palette change, when changeEvent() recolours the labels and redraws the
 * lock.
 */
#include "ui/onboarding/OnboardingStepView.h"

#include "ui/onboarding/OnboardingLabelTone.h"
#include "ui/onboarding/WelcomeExampleSearches.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerdeck::ui {
namespace {

// Makes a centred label with no parent; the layout it is added to gives it one. `tracking` is
// absolute spacing in pixels, not a share of the font size, so each caller picks a value to go
// with its size: -0.8 at 40, -0.3 at 26.
QLabel* stepLabel(const QString& text, const QFont& font, OnboardingLabelTone tone, const QPalette& colors,
                  double tracking) {
    auto* label = new QLabel(text);
    QFont shown = font;
    shown.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(shown);
    label->setAlignment(Qt::AlignHCenter);
    setOnboardingLabelTone(*label, tone, colors);
    return label;
}

} // namespace

// m_step is set in the initialiser list because buildHeader() reads it. The inputs are read during
// construction only, so a later change has to reach the content view through its accessor.
OnboardingStepView::OnboardingStepView(OnboardingStep step, const Dependencies& dependencies, const Inputs& inputs,
                                       QWidget* parent)
    : QWidget(parent), m_step(step) {
    setObjectName(QStringLiteral("onboardingStepView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    buildHeader(*layout);
    // The sources and assistants views are kept twice, as the general content and under their own
    // type, so the window can reach their own interface. A value that matches no case leaves
    // m_content null, and the view then shows its header alone.
    switch (step) {
    case OnboardingStep::welcomeOverview: m_content = makeWelcomeContent(); break;
    case OnboardingStep::screenshotSources:
        m_content = m_sources = new ScreenshotSourceSelectionView(dependencies.sources, inputs.isPhotosLibraryEnabled);
        break;
    case OnboardingStep::assistants: m_content = m_assistants = new AssistantsStepView(dependencies.assistants); break;
    case OnboardingStep::ready: m_content = makeReadyContent(dependencies, inputs); break;
    }
    // The side margins apply to the content only; the header keeps the full width. Adding the
    // nested layout to the view's layout also makes the content a child of this view, which then
    // deletes it.
    if (m_content) {
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(20, 0, 20, 0);
        padded->addWidget(m_content);
        layout->addLayout(padded);
    }
}

OnboardingStepView::~OnboardingStepView() = default;

void OnboardingStepView::buildHeader(QVBoxLayout& layout) {
    const bool welcome = m_step == OnboardingStep::welcomeOverview;
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(welcome ? 6 : 10);
    header->setAlignment(Qt::AlignHCenter);
    const QPalette& colors = palette();
    if (welcome) {
        m_icon = new QLabel;
        m_icon->setObjectName(QStringLiteral("onboardingAppIcon"));
        // The fixed size keeps the icon's place in the header even when the application has no
        // window icon and the pixmap is empty.
        m_icon->setFixedSize(iconSize, iconSize);
        m_icon->setAlignment(Qt::AlignCenter);
        m_icon->setPixmap(QApplication::windowIcon().pixmap(iconSize, iconSize));
        // A picture of the app beside its name: nothing to read out.
        m_icon->setAccessibleName(QString());
        header->addSpacing(0);
        header->addWidget(m_icon, 0, Qt::AlignHCenter);
    }
    m_title = stepLabel(titleText(m_step), scaledFont(font(), welcome ? 40 : 26, QFont::Bold), OnboardingLabelTone::primary,
                        colors, welcome ? -0.8 : -0.3);
    m_title->setObjectName(QStringLiteral("onboardingStepTitle"));
    m_title->setAccessibleName(m_title->text());
    if (welcome) header->addSpacing(10);
    header->addWidget(m_title);
    const QString subtitle = subtitleText(m_step);
    if (welcome) {
        m_subtitle = stepLabel(subtitle, scaledFont(font(), 20, QFont::DemiBold), OnboardingLabelTone::primary, colors, -0.1);
    } else if (!subtitle.isEmpty()) {
        m_subtitle = stepLabel(subtitle, scaledFont(font(), 14), OnboardingLabelTone::secondary, colors, 0);
        m_subtitle->setWordWrap(true);
        // Wraps at 520 points; a shorter text keeps its own width rather than a wrapped label's guess.
        int widest = 0;
        // Each line is measured by itself because the text can hold its own line breaks; the label
        // already has its final font here. A widest line of 300 gives a label 302 wide, while one
        // of 700 is held to 520 and wraps.
        for (const QString& line : subtitle.split(QLatin1Char('\n')))
            widest = std::max(widest, m_subtitle->fontMetrics().horizontalAdvance(line) + 2);
        m_subtitle->setFixedWidth(std::min(widest, subtitleWidth));
    }
    // Null on the sources step, whose subtitle is empty: no label is made, so no blank row takes
    // up space under the title.
    if (m_subtitle) {
        m_subtitle->setObjectName(QStringLiteral("onboardingStepSubtitle"));
        header->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    }
    layout.addLayout(header);
}

QWidget* OnboardingStepView::makeWelcomeContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(new WelcomeExampleSearches, 0, Qt::AlignHCenter);
    auto* privacy = new QWidget;
    privacy->setObjectName(QStringLiteral("onboardingPrivacyLine"));
    auto* row = new QHBoxLayout(privacy);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont small = scaledFont(font(), 12);
    m_lock = new QLabel;
    // A square as high as a line of the text beside it. The size has to be set before paintLock(),
    // which takes the picture's side from the label's width.
    m_lock->setFixedSize(QFontMetrics(small).height(), QFontMetrics(small).height());
    paintLock();
    row->addWidget(m_lock);
    const QString text = tr("Your screenshots are read and indexed on this computer.");
    auto* label = stepLabel(text, small, OnboardingLabelTone::secondary, palette(), 0);
    row->addWidget(label);
    // The lock is only a picture, so the row as a whole is named by its sentence.
    privacy->setAccessibleName(text);
    column->addWidget(privacy, 0, Qt::AlignHCenter);
    return content;
}

void OnboardingStepView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Other changes, such as font or language, are left to the base class. The lock needs its own
    // call because its colour is fixed in the pixmap, which does not follow the palette.
    if (event->type() != QEvent::PaletteChange) return;
    applyOnboardingLabelTones(*this);
    paintLock();
}

void OnboardingStepView::paintLock() {
    // Only the welcome step has a lock, yet a palette change reaches every step's view.
    if (!m_lock) return;
    const int side = m_lock->width();
    m_lock->setPixmap(systemSymbolIcon(SystemSymbol::lock, labelColors::secondary(palette()), side).pixmap(side, side));
}

QWidget* OnboardingStepView::makeReadyContent(const Dependencies& dependencies, const Inputs& inputs) {
    // Works on a copy because the dependencies are shared by the window's step views; the two
    // model actions are replaced in the copy with this step's own.
    ReadyStepView::Dependencies ready = dependencies.ready;
    ready.onStartDownload = inputs.onStartModelDownload;
    ready.onRetry = inputs.onRetryModelDownload;
    m_ready = new ReadyStepView(std::move(ready));
    m_ready->setPhotosLibraryEnabled(inputs.isPhotosLibraryEnabled);
    m_ready->setHasSelectedFolder(inputs.hasSelectedDesktopFolder);
    m_ready->setPresentation(inputs.setupPresentation);
    m_ready->setHasStartedDownload(inputs.hasStartedModelDownload);
    return m_ready;
}

QString OnboardingStepView::titleText(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcomeOverview: return QStringLiteral("Glimmerdeck");
    case OnboardingStep::screenshotSources: return tr("Where are your screenshots?");
    case OnboardingStep::assistants: return tr("Use your screenshots with AI");
    case OnboardingStep::ready: break;
    }
    // The ready title stands after the switch so that a value matching no case still returns a
    // text.
    return tr("You’re all set");
}

QString OnboardingStepView::subtitleText(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcomeOverview: return tr("Find any screenshot");
    // The empty string is what makes buildHeader() leave the label out.
    case OnboardingStep::screenshotSources: return {};
    case OnboardingStep::assistants:
        return tr("Optional. Lets an assistant search and open your screenshots.\nYou approve each connection first.");
    case OnboardingStep::ready: break;
    }
    return tr("Glimmerdeck will index your screenshots in the background.");
}

} // namespace glimmerdeck::ui
