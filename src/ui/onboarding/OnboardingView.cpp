/*
 * Lays out a stack of step views above a footer and keeps both in line with an
 * OnboardingFlowModel. Button clicks go to the model, and its stepChanged and footerChanged
 * signals come back to showStep and renderFooter, so the widgets hold no flow rules of their own.
 * A step change builds a fresh OnboardingStepView from the model's values, connects its content to
 * the model in bindContent and drops the previous one. The model has to exist before the first
 * step view, and the lifecycle action and the first refresh wait for the first show event.
 */
#include "ui/onboarding/OnboardingView.h"

#include "core/TaskHandle.h"
#include "ui/onboarding/OnboardingLabelTone.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingStepTransition.h"
#include "ui/widgets/ControlButton.h"
#include "ui/widgets/HairlineDivider.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

constexpr int progressSteps = 1000;

// The label is made without a parent and gets one when its layout is installed. Until then it has
// no inherited font or palette worth reading, which is why both come from the owner.
QLabel* footerLabel(QWidget& owner, const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(scaledFont(owner.font(), 12));
    setOnboardingLabelTone(*label, OnboardingLabelTone::secondary, owner.palette());
    return label;
}

} // namespace

// The dependencies are completed first, then come the model, the widgets, the connections and last
// the first step. Nothing signals the state the model starts in, so the constructor ends by
// putting in the step and the footer by hand.
OnboardingView::OnboardingView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    // The steps share the window's service, Photos controller and workspace.
    OnboardingStepView::Dependencies& steps = m_dependencies.steps;
    // These assignments replace whatever the caller put in the same fields of the steps'
    // dependencies. They are made on the stored struct, so each later makeStepView copies them.
    steps.sources.onboarding = m_dependencies.flow.onboarding;
    steps.sources.photos = m_dependencies.view.photosAuthorizationController;
    steps.assistants.workspaceActions = m_dependencies.view.workspaceActions;
    steps.ready.onboarding = m_dependencies.flow.onboarding;
    // The unique_ptr destroys the model before the QWidget base class deletes the child widgets.
    // Code that may run later than that has to check for the model first, as the callback in
    // makeStepView does.
    m_model = std::make_unique<OnboardingFlowModel>(m_dependencies.flow);
    setObjectName(QStringLiteral("onboardingView"));
    setAccessibleName(tr("Set up Glimmerdeck"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    m_stepArea = new QWidget;
    m_stepArea->setMaximumWidth(maximumStepWidth);
    m_stepArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_steps = new QStackedWidget(m_stepArea);
    m_steps->setObjectName(QStringLiteral("onboardingSteps"));
    auto* areaLayout = new QVBoxLayout(m_stepArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(m_steps);
    // The transition is a child of the step area but in no layout, so nothing resizes it by
    // itself; resizeEvent does that while it runs.
    m_transition = new OnboardingStepTransition(m_dependencies.clock, m_stepArea);

    m_back = new ControlButton(tr("Back"), QString(), ControlButton::ButtonStyle::secondary);
    m_back->setObjectName(QStringLiteral("onboardingBackButton"));
    // The validation text and the preparation row sit side by side between the two stretches. Each
    // is shown for a different value of the same status, so at most one is visible, and the hidden
    // one takes no room.
    m_validation = footerLabel(*this, tr("Choose at least one place to continue"));
    m_validation->setObjectName(QStringLiteral("onboardingValidationText"));
    m_preparation = new QWidget;
    m_preparation->setObjectName(QStringLiteral("onboardingPreparation"));
    auto* preparationRow = new QHBoxLayout(m_preparation);
    preparationRow->setContentsMargins(0, 0, 0, 0);
    preparationRow->setSpacing(8);
    preparationRow->addWidget(footerLabel(*this, tr("Preparing search")));
    m_progressBar = new QProgressBar;
    m_progressBar->setRange(0, progressSteps);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(progressBarWidth);
    m_progressBar->setAccessibleName(tr("Preparing search"));
    preparationRow->addWidget(m_progressBar);
    m_percent = footerLabel(*this, {});
    // As wide as the widest reading, so the row keeps still while the digits change.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(OnboardingFlowModel::percentText(1)));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    preparationRow->addWidget(m_percent);
    m_counter = footerLabel(*this, {});
    m_counter->setObjectName(QStringLiteral("onboardingStepCounter"));
    m_primary = new ControlButton(QString(), QString(), ControlButton::ButtonStyle::primary);
    m_primary->setObjectName(QStringLiteral("onboardingPrimaryButton"));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(16);
    row->addWidget(m_back);
    row->addStretch(1);
    row->addWidget(m_validation);
    row->addWidget(m_preparation);
    row->addStretch(1);
    row->addWidget(m_counter);
    row->addWidget(m_primary);
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(new HairlineDivider);
    footer->addLayout(row);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(16);
    layout->addStretch(1);
    // As wide as the window allows up to its maximum, centred.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The step area gets 100 of 102 shares until it reaches its maximum of 640. In a window 500
    // wide it is about 490; at 800 its share would be about 784, so it stops at 640 and the
    // remaining 160 is split into 80 on each side.
    centred->addWidget(m_stepArea, 100);
    centred->addStretch(1);
    layout->addLayout(centred);
    layout->addSpacing(8);
    layout->addStretch(1);
    layout->addLayout(footer);

    connect(m_back, &ControlButton::clicked, m_model.get(), &OnboardingFlowModel::goBack);
    connect(m_primary, &ControlButton::clicked, m_model.get(), &OnboardingFlowModel::goForward);
    // The window is no dialog, so Return is the primary button's through a shortcut of its own.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        new QShortcut(QKeySequence(key), this, [this] {
            // The shortcut goes through click(), so Return takes the same path as the mouse. Its
            // context covers this view and its child widgets, so a separate dialog opened over the
            // window keeps Return for itself.
            if (m_primary->isEnabled()) m_primary->click();
        }, Qt::WidgetWithChildrenShortcut);
    connect(m_model.get(), &OnboardingFlowModel::footerChanged, this, &OnboardingView::renderFooter);
    connect(m_model.get(), &OnboardingFlowModel::stepChanged, this, &OnboardingView::showStep);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Before the first show an activation is ignored, as showEvent sends the first request
        // itself.
        if (state == Qt::ApplicationActive && m_hasAppeared) refreshAvailableSteps();
    });

    // Building the step may already push its values into the model through bindContent, and the
    // model may answer with footerChanged. The footer widgets therefore have to exist by now. The
    // renderFooter call below fills them even if no signal came.
    m_stepView = makeStepView(m_model->currentStep());
    m_steps->addWidget(m_stepView);
    renderFooter();
}

// Reports false only after showEvent has reported true, so a view that was built but not shown
// leaves the lifecycle state alone.
OnboardingView::~OnboardingView() {
    if (m_hasAppeared && m_dependencies.view.lifecycleActions.setActive) m_dependencies.view.lifecycleActions.setActive(false);
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown many times, for example after being minimised. The flag lets the
    // start-up work below run for the first show and no other.
    if (m_hasAppeared) return;
    m_hasAppeared = true;
    if (m_dependencies.view.lifecycleActions.setActive) m_dependencies.view.lifecycleActions.setActive(true);
    refreshAvailableSteps();
    m_model->appeared();
    // With the focus inside the view the Return shortcut works from the start, since its context
    // needs the focus on this widget or one of its children.
    m_primary->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The footer labels got their colours from the palette of the moment they were made, so a
    // switch between light and dark needs the tones applied again.
    if (event->type() == QEvent::PaletteChange) applyOnboardingLabelTones(*this);
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_transition->isRunning()) m_transition->setGeometry(m_stepArea->rect());
}

// Writes every footer widget from the model's current footer without comparing old and new, so it
// can be called at any time and as often as needed.
void OnboardingView::renderFooter() {
    const OnboardingFlowModel::Footer& footer = m_model->footer();
    m_back->setVisible(footer.showsBack);
    m_validation->setVisible(footer.status == OnboardingFlowModel::StatusArea::validation);
    m_preparation->setVisible(footer.status == OnboardingFlowModel::StatusArea::preparing);
    // The cast drops the remainder: 0.4567 gives 456. QProgressBar ignores a value outside its
    // range, so a fraction above 1 would leave the previous reading in place.
    m_progressBar->setValue(static_cast<int>(footer.progress * progressSteps));
    m_percent->setText(OnboardingFlowModel::percentText(footer.progress));
    // Reads the percent label back, so the label's text has to be set first.
    m_preparation->setAccessibleName(tr("Preparing search") + QStringLiteral(" ") + m_percent->text());
    m_counter->setText(OnboardingFlowModel::stepCounterText(footer.stepNumber, footer.stepCount));
    m_primary->setTitle(footer.primaryTitle);
    m_primary->setAccessibleName(footer.primaryTitle);
    m_primary->setEnabled(footer.isPrimaryEnabled);
}

void OnboardingView::showStep(OnboardingStep step) {
    if (m_stepView && m_stepView->step() == step) return;
    // Decided before the swap, while m_stepView is still the old step. Without an old step, with
    // motion off or with the view hidden, the steps change at once.
    const bool animated = animates() && m_stepView && isVisible();
    QPixmap outgoing;
    // The old step has to be pictured while it is still current and laid out; afterwards it is out
    // of the stack.
    if (animated) outgoing = m_stepView->grab();
    OnboardingStepView* const previous = m_stepView;
    m_stepView = makeStepView(step);
    m_steps->addWidget(m_stepView);
    m_steps->setCurrentWidget(m_stepView);
    if (previous) {
        m_steps->removeWidget(previous);
        // Deletion waits for the event loop, so a handler of the old step that is still running
        // can return.
        previous->deleteLater();
    }
    if (!animated) {
        // Ends a transition that an earlier change may have left running before the new step is
        // shown without one.
        m_transition->finish();
        return;
    }
    // The new step in its final place, pictured before it shows.
    m_stepView->setGeometry(m_steps->rect());
    // A layout normally runs on a later event. Running it now puts the children in place before
    // grab() pictures them.
    m_stepView->layout()->activate();
    m_transition->start(std::move(outgoing), m_stepView->grab(), m_model->isNavigatingBack());
}

OnboardingStepView* OnboardingView::makeStepView(OnboardingStep step) {
    // Works on a copy, so the callback added below stays out of the stored dependencies.
    OnboardingStepView::Dependencies steps = m_dependencies.steps;
    // An access request can end after both the step and the window have gone. The QPointer is null
    // by then, and the callback does nothing.
    steps.sources.photosGrantedAfterLeaving = [model = QPointer<OnboardingFlowModel>(m_model.get())] {
        if (model) model->setPhotosLibraryEnabled(true);
    };
    auto* view = new OnboardingStepView(step, steps,
                                        OnboardingStepView::Inputs{
                                            .hasSelectedDesktopFolder = m_model->hasSelectedDesktopFolder(),
                                            .isPhotosLibraryEnabled = m_model->isPhotosLibraryEnabled(),
                                            .hasStartedModelDownload = m_model->hasStartedModelDownload(),
                                            .setupPresentation = m_model->presentation(),
                                            .onStartModelDownload = [model = m_model.get()] { model->startModelDownload(); },
                                            .onRetryModelDownload = [model = m_model.get()] { model->retryModelDownload(); },
                                        });
    bindContent(*view);
    return view;
}

// Connects whichever content the step has; the accessors give null for the others. Each connection
// has a widget of the step at one end, so Qt drops it when the step is deleted.
void OnboardingView::bindContent(OnboardingStepView& view) {
    OnboardingFlowModel* model = m_model.get();
    if (ScreenshotSourceSelectionView* sources = view.sourcesView()) {
        // The step's present values are pushed once before connecting, because the signals report
        // later changes and not the state the step starts in.
        model->setHasSelectedDesktopFolder(sources->hasSelectedFolder());
        model->setPhotosLibraryEnabled(sources->isPhotosLibraryEnabled());
        connect(sources, &ScreenshotSourceSelectionView::hasSelectedFolderChanged, model,
                &OnboardingFlowModel::setHasSelectedDesktopFolder);
        connect(sources, &ScreenshotSourceSelectionView::isPhotosLibraryEnabledChanged, model,
                &OnboardingFlowModel::setPhotosLibraryEnabled);
    }
    if (ReadyStepView* ready = view.readyView()) {
        connect(model, &OnboardingFlowModel::presentationChanged, ready,
                [ready, model] { ready->setPresentation(model->presentation()); });
        connect(model, &OnboardingFlowModel::hasStartedModelDownloadChanged, ready, &ReadyStepView::setHasStartedDownload);
        connect(model, &OnboardingFlowModel::isPhotosLibraryEnabledChanged, ready, &ReadyStepView::setPhotosLibraryEnabled);
        connect(model, &OnboardingFlowModel::hasSelectedDesktopFolderChanged, ready, &ReadyStepView::setHasSelectedFolder);
        // The started flag travels both ways: a download begun on the card reaches the model here,
        // and one begun elsewhere reaches the card through the connection above.
        connect(ready, &ReadyStepView::hasStartedDownloadChanged, model, &OnboardingFlowModel::setHasStartedModelDownload);
    }
}

void OnboardingView::refreshAvailableSteps() {
    // The task captures the service and not the view, so closing the window while it runs leaves
    // it no pointer to a deleted widget.
    TaskHandle::start([onboarding = m_dependencies.flow.onboarding](CancellationToken) {
        return onboarding->refreshAvailableSteps();
    });
}

// Asked at each step change, so a new reduce-motion setting counts from the next step on.
bool OnboardingView::animates() const { return m_dependencies.pulse && !m_dependencies.pulse->reducesMotion(); }

} // namespace glimmerdeck::ui
