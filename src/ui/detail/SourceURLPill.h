#pragma once

#include "ui/widgets/HoverTransition.h"

#include <QAbstractButton>
#include <QUrl>

#include <functional>

namespace glimmerdeck::ui {

class ScreenshotPlaceholderPulse;

// The page a screenshot was taken from, as a small capsule under it: a globe badge, the page's host
// and path, and an arrow. A click (or the accessibility press action) opens a web address (http or
// https) with the desktop's default handler; any other address (a local file, a script, a custom
// scheme) is recorded text that the pill shows but never opens, so it is drawn as plain text without
// the arrow, takes no focus and is read as text. The capsule's fill rises while the pointer is over a
// web address, eased on the shared pulse (immediate with reduce motion on). Main thread only.
class SourceURLPill final : public QAbstractButton {
    Q_OBJECT

public:
    // Opens an address, true when a handler took it; the app passes its workspace's open.
    using Opener = std::function<bool(const QUrl& url)>;

    static constexpr double badgeSide = 22;
    static constexpr double spacing = 6;
    static constexpr double leadingPadding = 4;
    static constexpr double trailingPadding = 12;
    static constexpr double verticalPadding = 4;
    static constexpr double restingFillOpacity = 0.06;
    static constexpr double hoveredFillOpacity = 0.1;

    explicit SourceURLPill(QWidget* parent = nullptr);
    ~SourceURLPill() override;

    void setURL(const QUrl& url);
    const QUrl& url() const { return m_url; }
    // Empty: QDesktopServices::openUrl.
    void setOpener(Opener opener);
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    // The host, then the path unless it is empty or "/", less one trailing "/"; never the query or
    // the fragment. An address without a host shows as written, less its query and fragment.
    static QString shownText(const QUrl& url);
    // Only web pages are opened: http and https with a host.
    static bool isWebAddress(const QUrl& url);

    bool isLink() const { return isWebAddress(m_url); }
    // The shown text as painted at the current width, shortened in the middle when it does not fit.
    QString paintedText() const;
    bool isHovered() const { return m_hover.isHovered(); }
    // The capsule's fill opacity now: 0.06 at rest, 0.1 hovered, in between while it eases.
    double fillOpacity() const { return m_hover.interpolate(restingFillOpacity, hoveredFillOpacity); }
    const HoverTransition& hover() const { return m_hover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    struct Geometry {
        QRectF capsule;
        QRectF badge;
        QRectF text;
        QRectF arrow;
    };
    Geometry geometry() const;
    QFont textFont() const;
    double arrowSide() const;
    double arrowRoom() const;
    double globeSide() const;
    // The width the text may take at the current size.
    double textRoom() const;
    void open();
    void updateAccessibility();

    QUrl m_url;
    QString m_shownText;
    Opener m_opener;
    HoverTransition m_hover;
};

} // namespace glimmerdeck::ui
