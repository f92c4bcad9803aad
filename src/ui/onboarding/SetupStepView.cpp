/*
 * Draws the model card and starts the model download the first time the card appears. A
 * SetupStepPresentation handed to setPresentation is stored, and showPresentation derives from it
 * which of four areas below the header is visible, what the header's trailing end shows and how
 * far the bar is filled. The bar moves to a new reading over frames of the shared pulse, while the
 * card's border is painted by the view itself. Requests leave through the callbacks in the
 * dependencies, one for starting and one for retrying. Fonts and colours are set apart from the
 * state, in applyLook methods that run again when the palette or font changes.
 */
#include "ui/onboarding/SetupStepView.h"

#include "ui/onboarding/OnboardingFlowModel.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/AnimationFrames.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerdeck::ui {
namespace {

constexpr int kSetupStepCardPadding = 10;
constexpr int kSetupStepCardSpacing = 14;
constexpr int kSetupStepTileSide = 32;

// The symbol is as high as a line of the given font, so it grows with the text beside it. Colour
// and size are fixed into the pixmap, which is why the applyLook methods call this again after a
// palette or font change. The pixmap is made for the label's device pixel ratio, while the label's
// own size stays in logical units.
void showSetupStepSymbol(QLabel* label, SystemSymbol symbol, const QColor& color, const QFont& font) {
    const int side = QFontMetrics(font).height();
    label->setPixmap(systemSymbolIcon(symbol, color, side).pixmap(QSize(side, side), label->devicePixelRatioF()));
    label->setFixedSize(side, side);
}

// Changes just the role a QLabel draws its text with and keeps the rest of the palette. A colour
// set this way no longer follows the parent's palette, so it has to be set again when that
// changes.
void setSetupStepTextColor(QLabel* label, const QColor& color) {
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

// QLabel guesses the text format by default; plain text shows an error message that happens to
// contain markup characters as it is written.
QLabel* makeSetupStepLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The rounded square behind the download symbol: the accent at 8 %.
class SetupStepTile final : public QWidget {
public:
    explicit SetupStepTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(kSetupStepTileSide, kSetupStepTileSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = labelColors::accent(palette());
        fill.setAlphaF(0.08F);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(tile, fill);
        // The symbol's square follows the scaled font, though the tile itself is fixed: a point
        // size of 15 gives a side of 18 within the 32 of the tile.
        const double side = scaledFont(font(), 15, QFont::Medium).pointSizeF() * 1.2;
        paintSystemSymbol(painter, QRectF(rect().center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                          SystemSymbol::arrowDownCircle, labelColors::accent(palette()));
    }
};

// The symbol "wifi.slash" and "No internet connection detected", in orange.
class SetupStepOfflineNotice final : public QWidget {
public:
    explicit SetupStepOfflineNotice(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_symbol = new QLabel(this);
        m_text = makeSetupStepLabel(SetupStepView::tr("No internet connection detected"), this);
        row->addStretch(1);
        row->addWidget(m_symbol);
        row->addWidget(m_text);
        row->addStretch(1);
        applyLook();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // Setting the labels' fonts and palettes in applyLook sends change events to the labels,
        // not to this widget, so this does not call itself again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
    }

private:
    void applyLook() {
        const QColor orange = labelColors::orange(palette());
        showSetupStepSymbol(m_symbol, SystemSymbol::wifiSlash, orange, scaledFont(font(), 11, QFont::DemiBold));
        m_text->setFont(scaledFont(font(), 11, QFont::Medium));
        setSetupStepTextColor(m_text, orange);
    }

    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
};

// "Retry" with its symbol in the accent colour, on a rounded rectangle of the accent at 10 %.
class SetupStepRetryButton final : public QAbstractButton {
public:
    explicit SetupStepRetryButton(QWidget* parent) : QAbstractButton(parent) {
        setText(SetupStepView::tr("Retry"));
        setAccessibleName(text());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Adds up what paintEvent draws: margins of 12, the symbol, a gap of 4 and the text. A symbol
    // side of 14, a text width of 34 and a text height of 15 give 76 by 27. The fixed size policy
    // holds the button to this, so a change to the gap or fonts has to be made in both places.
    QSize sizeHint() const override {
        const QFontMetrics metrics(textFont());
        return {12 + symbolSide() + 4 + metrics.horizontalAdvance(text()) + 12, 6 + metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = labelColors::accent(palette());
        QColor fill = accent;
        fill.setAlphaF(isDown() ? 0.2F : 0.1F);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, fill);
        // QAbstractButton paints nothing of its own, so keyboard focus is visible only through
        // this outline.
        if (hasFocus()) {
            painter.setPen(QPen(accent, 1.5));
            painter.drawPath(shape);
        }
        const int side = symbolSide();
        const QFontMetrics metrics(textFont());
        const int contentWidth = side + 4 + metrics.horizontalAdvance(text());
        // Centres symbol and text as one block. At the hinted width of 76 with a content width of
        // 52 this gives the left margin of 12 that sizeHint allows for.
        const double left = (width() - contentWidth) / 2.0;
        paintSystemSymbol(painter, QRectF(left, (height() - side) / 2.0, side, side), SystemSymbol::arrowClockwise, accent);
        painter.setFont(textFont());
        painter.setPen(accent);
        painter.drawText(QRectF(left + side + 4, 0, metrics.horizontalAdvance(text()) + 1, height()), Qt::AlignVCenter,
                         text());
    }

private:
    QFont textFont() const { return scaledFont(font(), 12, QFont::DemiBold); }
    int symbolSide() const { return QFontMetrics(scaledFont(font(), 11, QFont::DemiBold)).height(); }
};

} // namespace

// The 6-point track of the accent at 10 % and the fill over it, a gradient of the accent fading to
// 80 % at its trailing end, as wide as the track times the progress shown.
class SetupStepView::ProgressBar final : public QWidget {
public:
    // The pulse may be null; the bar then shows each reading at once.
    ProgressBar(ScreenshotPlaceholderPulse* pulse, QWidget* parent) : QWidget(parent), m_pulse(pulse) {
        setFixedHeight(barHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(SetupStepView::tr("Download progress"));
        if (m_pulse) {
            connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, [this] { advance(); });
            // Reduce motion turned on halfway lands the fill where it was going.
            connect(m_pulse, &ScreenshotPlaceholderPulse::reducesMotionChanged, this, [this](bool reduces) {
                if (reduces) finish();
            });
        }
    }

    // Starts a move from what is on screen now, not from the previous target, so a reading that
    // arrives mid-move causes no jump: on the way from 0.2 to 0.6, with 0.5 shown, a new 0.8 moves
    // the fill from 0.5 to 0.8. Repeating the current target leaves a running move alone.
    void setFraction(double fraction) {
        if (fraction == m_to) return;
        // Has to be read before m_to is overwritten, because shownFraction works from the old
        // target.
        m_from = shownFraction();
        m_to = fraction;
        // A bar not on screen yet shows its first reading without moving to it.
        if (!m_pulse || m_pulse->reducesMotion() || !isVisible() || m_from == m_to) {
            finish();
            return;
        }
        m_start = m_pulse->now();
        // A move that replaces a running one keeps the subscription it has; just the start time is
        // new.
        if (!m_frames) m_frames = m_pulse->subscribe();
    }

    // The fraction at this moment, computed from the clock and not stored, so late or dropped
    // frames do not slow the move. Where the curve gives 0.5, a move from 0.2 to 0.6 shows 0.4.
    // Without a running move or a pulse it is the target.
    double shownFraction() const {
        if (!m_start || !m_pulse) return m_to;
        const double elapsed = double((m_pulse->now() - *m_start).count()) / double(fillDuration.count());
        // Returns m_to itself, not an interpolated value close to it; advance relies on this for
        // its exact comparison.
        if (elapsed >= 1) return m_to;
        return m_from + (m_to - m_from) * m_easing.valueForProgress(std::max(elapsed, 0.0));
    }
    double fillWidth() const { return width() * shownFraction(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = labelColors::accent(palette());
        QColor track = accent;
        track.setAlphaF(0.1F);
        QPainterPath trackShape;
        trackShape.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(trackShape, track);
        const double fill = fillWidth();
        if (fill <= 0) return;
        // The gradient spans the fill and not the track, so the fade reaches 80 % at the fill's
        // moving edge.
        QLinearGradient gradient(0, 0, fill, 0);
        gradient.setColorAt(0, accent);
        QColor end = accent;
        end.setAlphaF(0.8F);
        gradient.setColorAt(1, end);
        QPainterPath fillShape;
        fillShape.addRoundedRect(QRectF(0, 0, fill, height()), 3, 3);
        painter.fillPath(fillShape, gradient);
    }

private:
    // Runs on every frame of the shared pulse, including those that others asked for, hence the
    // check for a move of its own.
    void advance() {
        if (!m_start) return;
        if (shownFraction() == m_to) finish();
        else update();
    }
    // Ends a move at m_to: without a start time shownFraction gives the target, and the frame
    // subscription is dropped so that a bar at rest asks for no frames.
    void finish() {
        m_start.reset();
        m_frames = {};
        update();
    }

    // Not owned. The pointer turns null if the pulse is destroyed first, and the bar then shows
    // its target.
    QPointer<ScreenshotPlaceholderPulse> m_pulse;
    const QEasingCurve m_easing = AnimationFrames::easeInOut();
    ScreenshotPlaceholderPulse::Subscription m_frames;
    double m_from = 0;
    double m_to = 0;
    // Set while a move runs; empty means that m_to is what is shown.
    std::optional<Nanoseconds> m_start;
};

// Builds the areas of all states once, in one column; later changes only switch their visibility
// and contents. applyLook and showPresentation come last because they use the widgets created
// above them.
SetupStepView::SetupStepView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    auto* card = new QVBoxLayout(this);
    // paintEvent draws the card horizontalInset in from the sides, so the content needs that inset
    // plus the padding to stay 10 clear of the card's edge.
    card->setContentsMargins(horizontalInset + kSetupStepCardPadding, kSetupStepCardPadding,
                             horizontalInset + kSetupStepCardPadding, kSetupStepCardPadding);
    card->setSpacing(kSetupStepCardSpacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_tile = new SetupStepTile(this);
    m_title = makeSetupStepLabel(tr("On-Device Models"), this);
    m_percentage = makeSetupStepLabel(QString(), this);
    m_checkmark = new QLabel(this);
    header->addWidget(m_tile, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_percentage, 0, Qt::AlignVCenter);
    header->addWidget(m_checkmark, 0, Qt::AlignVCenter);
    card->addLayout(header);

    m_progressArea = new QWidget(this);
    auto* progress = new QVBoxLayout(m_progressArea);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_bar = new ProgressBar(m_dependencies.pulse, m_progressArea);
    // Lives inside the progress area and is hidden along with it, so showPresentation can set its
    // visibility from the connection alone.
    m_progressOffline = new SetupStepOfflineNotice(m_progressArea);
    progress->addWidget(m_bar);
    progress->addWidget(m_progressOffline);
    card->addWidget(m_progressArea);

    m_readyText = makeSetupStepLabel(tr("On-device search is ready"), this);
    m_readyText->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    card->addWidget(m_readyText);

    m_failureArea = new QWidget(this);
    auto* failure = new QVBoxLayout(m_failureArea);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(10);
    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(8);
    m_errorSymbol = new QLabel(m_failureArea);
    m_errorText = makeSetupStepLabel(QString(), m_failureArea);
    // The whole message, on as many lines as it needs.
    m_errorText->setWordWrap(true);
    errorRow->addWidget(m_errorSymbol, 0, Qt::AlignTop);
    errorRow->addWidget(m_errorText, 1);
    failure->addLayout(errorRow);
    m_retry = new SetupStepRetryButton(m_failureArea);
    failure->addWidget(m_retry, 0, Qt::AlignHCenter);
    card->addWidget(m_failureArea);

    m_preparingArea = new QWidget(this);
    auto* preparing = new QHBoxLayout(m_preparingArea);
    preparing->setContentsMargins(0, 4, 0, 4);
    preparing->setSpacing(10);
    m_spinner = new ActivitySpinner(m_preparingArea);
    m_spinner->setPulse(m_dependencies.pulse);
    m_spinner->setFixedSize(20, 20);
    m_spinner->setAccessibleName(tr("Preparing on-device models…"));
    m_preparingText = makeSetupStepLabel(tr("Preparing on-device models…"), m_preparingArea);
    preparing->addStretch(1);
    preparing->addWidget(m_spinner);
    preparing->addWidget(m_preparingText);
    preparing->addStretch(1);
    card->addWidget(m_preparingArea);

    // Text is recognised and searchable without any model: the person need not wait for the download.
    m_textSearchNote = makeSetupStepLabel(
        tr("Text search works now. Search by meaning and appearance follows once the models are ready."), this);
    m_textSearchNote->setWordWrap(true);
    m_textSearchNote->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    card->addWidget(m_textSearchNote);

    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a view without this callback ignores the
        // click.
        if (m_dependencies.onRetry) m_dependencies.onRetry();
    });
    applyLook();
    showPresentation();
}

SetupStepView::~SetupStepView() = default;

// An equal presentation is already on show, even the first time, since the constructor has shown
// the default one.
void SetupStepView::setPresentation(const SetupStepPresentation& presentation) {
    if (presentation == m_presentation) return;
    m_presentation = presentation;
    showPresentation();
}

// The flag changes before the signal goes out, so a slot reads the new value, and one that sets
// the same value again ends at the comparison instead of looping.
void SetupStepView::setHasStartedDownload(bool started) {
    if (started == m_hasStartedDownload) return;
    m_hasStartedDownload = started;
    Q_EMIT hasStartedDownloadChanged(started);
}

SetupStepView::Trailing SetupStepView::trailing() const {
    if (m_presentation.isLoading) return Trailing::percentage;
    if (m_presentation.isReady) return Trailing::checkmark;
    return Trailing::none;
}

// The order settles presentations with several readings set. Loading comes first, so an error
// message left over from an earlier attempt stays hidden while progress is reported; a ready model
// hides it too. With nothing set, the card shows that it is preparing.
SetupStepView::StateArea SetupStepView::stateArea() const {
    if (m_presentation.isLoading) return StateArea::progress;
    if (m_presentation.isReady) return StateArea::ready;
    if (m_presentation.errorMessage) return StateArea::failure;
    return StateArea::preparing;
}

bool SetupStepView::showsOfflineNotice() const {
    const StateArea area = stateArea();
    // A failure's sentence says "no network" itself.
    return !m_presentation.isConnected && area == StateArea::progress;
}

QColor SetupStepView::borderColor() const {
    if (!m_presentation.isReady) return labelColors::separator(palette());
    QColor green = labelColors::green(palette());
    green.setAlphaF(0.3F);
    return green;
}

// The label keeps its text while hidden, so visibility decides. isHidden tells whether the label
// itself was hidden, which gives the right answer even before the step is on screen; isVisible
// would be false then.
QString SetupStepView::percentageShown() const { return m_percentage->isHidden() ? QString() : m_percentage->text(); }

double SetupStepView::fillWidth() const { return m_bar->fillWidth(); }

double SetupStepView::trackWidth() const { return m_bar->width(); }

// The areas are switched before the bar gets its fraction, because setFraction moves the fill only
// when the bar is visible.
void SetupStepView::showPresentation() {
    const Trailing shownTrailing = trailing();
    m_percentage->setVisible(shownTrailing == Trailing::percentage);
    m_percentage->setText(OnboardingFlowModel::percentText(m_presentation.progress));
    m_checkmark->setVisible(shownTrailing == Trailing::checkmark);

    const StateArea area = stateArea();
    m_progressArea->setVisible(area == StateArea::progress);
    m_readyText->setVisible(area == StateArea::ready);
    m_failureArea->setVisible(area == StateArea::failure);
    m_preparingArea->setVisible(area == StateArea::preparing);
    m_textSearchNote->setVisible(!m_presentation.isReady);
    m_progressOffline->setVisible(!m_presentation.isConnected);
    m_errorText->setText(m_presentation.errorMessage.value_or(QString()));
    // Compares with the text just set on the line above, so the order matters. A detail that
    // merely repeats the sentence gets no tooltip.
    m_errorText->setToolTip(m_presentation.errorDetail != m_errorText->text() ? m_presentation.errorDetail : QString());
    // The fill stays within the track whatever the progress reads.
    m_bar->setFraction(OnboardingFlowModel::clampedFraction(m_presentation.progress));
    // The view paints the border itself, and its colour depends on isReady; changes to the child
    // widgets alone would not ask for that repaint.
    update();
}

// Sizes are derived from the view's own font, not from the labels' current ones, so running this
// repeatedly does not scale them further.
void SetupStepView::applyLook() {
    const QPalette& colors = palette();
    m_title->setFont(scaledFont(font(), 15, QFont::DemiBold));
    setSetupStepTextColor(m_title, labelColors::primary(colors));
    m_percentage->setFont(scaledFont(font(), 14, QFont::DemiBold));
    setSetupStepTextColor(m_percentage, labelColors::accent(colors));
    showSetupStepSymbol(m_checkmark, SystemSymbol::checkmarkCircleFill, labelColors::green(colors),
                        scaledFont(font(), 18));
    m_readyText->setFont(scaledFont(font(), 12));
    m_textSearchNote->setFont(scaledFont(font(), 12));
    setSetupStepTextColor(m_textSearchNote, labelColors::secondary(colors));
    setSetupStepTextColor(m_readyText, labelColors::tertiary(colors));
    showSetupStepSymbol(m_errorSymbol, SystemSymbol::exclamationmarkTriangleFill, labelColors::orange(colors),
                        scaledFont(font(), 14));
    m_errorText->setFont(scaledFont(font(), 12));
    setSetupStepTextColor(m_errorText, labelColors::secondary(colors));
    m_preparingText->setFont(scaledFont(font(), 13));
    setSetupStepTextColor(m_preparingText, labelColors::secondary(colors));
}

void SetupStepView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-unit offsets put the centre of the 1-wide border line in the middle of a pixel,
    // which keeps straight edges crisp. With a width of 400 and an inset of 20, the outline runs
    // from 20.5 to 379.5.
    card.addRoundedRect(QRectF(rect()).adjusted(horizontalInset + 0.5, 0.5, -horizontalInset - 0.5, -0.5), cornerRadius,
                        cornerRadius);
    painter.fillPath(card, palette().color(QPalette::Base));
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(card);
}

// Show events come again whenever the step is shown anew; the check in requestDownloadOnAppearance
// keeps a return to it from starting a second download.
void SetupStepView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestDownloadOnAppearance();
}

// The flag is set before the callback runs, so a callback that leads back here does not start
// another download. It stays set after a failure, where a new attempt goes through onRetry
// instead. Models that are ready leave the flag untouched.
void SetupStepView::requestDownloadOnAppearance() {
    if (m_hasStartedDownload || m_presentation.isReady) return;
    setHasStartedDownload(true);
    if (m_dependencies.onStartDownload) m_dependencies.onStartDownload();
}

void SetupStepView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

} // namespace glimmerdeck::ui
