/*
 * Lays out the welcome text and a single button in a centred column and turns the button's click
 * into getStartedRequested. The constructor builds the widgets first and colours them last,
 * through the same applyPalette that later palette changes run. Showing the page moves the
 * keyboard focus to the button. No settings are read or written here; acting on the signal is left
 * to whoever connects to it.
 */
#include "ui/FirstRunPage.h"

#include "ui/LabelColors.h"
#include "ui/ScaledFont.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

namespace {
constexpr int firstRunPageColumnWidth = 440;

// The label starts without a parent; adding it to the column's layout gives it one, and with that
// an owner.
QLabel* firstRunPageLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}
} // namespace

FirstRunPage::FirstRunPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("firstRunPage"));
    setAccessibleName(tr("Welcome to Glimmerdeck"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    m_title = firstRunPageLabel(tr("Welcome to Glimmerdeck"), scaledFont(font(), 26, QFont::Bold));
    m_summary = firstRunPageLabel(tr("Find any screenshot by the words in it or by what it shows."),
                                  scaledFont(font(), 15));
    m_sources = firstRunPageLabel(tr("Glimmerdeck will watch the Screenshots folder in your Pictures folder and "
                                     "your Desktop. You can change the sources later in the sidebar."),
                                  scaledFont(font(), 13));
    m_getStarted = new QPushButton(tr("Get Started"));
    m_getStarted->setObjectName(QStringLiteral("getStartedButton"));
    m_getStarted->setAccessibleName(tr("Get Started"));
    // Return presses it wherever the focus is on the page, as a dialog's default button.
    m_getStarted->setDefault(true);
    m_getStarted->setAutoDefault(true);
    m_getStarted->setMinimumWidth(160);
    m_getStarted->setFont(scaledFont(font(), 14, QFont::DemiBold));
    connect(m_getStarted, &QPushButton::clicked, this, &FirstRunPage::getStartedRequested);

    // A column of fixed width between two stretches: the wrapped sentences get the height they need.
    auto* column = new QWidget;
    column->setFixedWidth(firstRunPageColumnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Spare height is shared 2 to 3 with the stretch at the end, so the text sits a little above
    // the middle: 100 spare pixels put 40 above and 60 below.
    stack->addStretch(2);
    stack->addWidget(m_title);
    stack->addSpacing(16);
    stack->addWidget(m_summary);
    stack->addSpacing(12);
    stack->addWidget(m_sources);
    stack->addSpacing(28);
    stack->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    stack->addStretch(3);
    auto* layout = new QHBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(column);
    layout->addStretch(1);
    applyPalette();
}

FirstRunPage::~FirstRunPage() = default;

void FirstRunPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyPalette();
}

void FirstRunPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Taken again on every show, so Return or Space works without a click first.
    m_getStarted->setFocus(Qt::OtherFocusReason);
}

// A colour set on a label's own palette no longer follows the page's, so it has to be worked out
// again from the page's palette after each change. The title is left alone and keeps the inherited
// text colour.
void FirstRunPage::applyPalette() {
    // m_sources is assigned after m_summary, so this one check covers both labels used below.
    if (!m_sources) return; // a palette change while the page is being made
    for (QLabel* label : {m_summary, m_sources}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, labelColors::secondary(this->palette()));
        label->setPalette(palette);
    }
}

} // namespace glimmerdeck::ui
