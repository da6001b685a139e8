/*
 * Builds a panel holding the content, an optional close button and a vertical drag, and places it
 * over the window through the modal overlay it derives from. The panel's position comes from
 * layoutPanel() alone, which combines the height factor, the overlay's shown fraction and the drag
 * offset; code that changes the factor or the offset calls it afterwards. The drag offset is never
 * negative and returns to 0 when a drag ends or is cancelled, so that a finished drag leaves no
 * shift behind.
 */
#include "ui/kit/bottom_sheet.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/drag_gesture.h"
#include "ui/kit/route.h"
#include "ui/kit/surface_panel.h"

#include "ui/kit/icons.h"
#include "ui/kit/painting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// The sheet's surface: rounded top corners, an optional grab handle.
class SheetPanel : public SurfacePanel {
public:
    SheetPanel(QWidget *parent, QColor background, qreal radius, bool handle)
        : SurfacePanel(parent, background, radius), m_handle(handle)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath path;
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + radius());
        // Arc angles count anticlockwise, so a sweep of -90 goes clockwise from the left edge to
        // the top. The bottom corners stay square.
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius(), 2 * radius()), 180, -90);
        path.lineTo(r.right() + 1 - radius(), r.top());
        path.arcTo(QRectF(r.right() + 1 - 2 * radius(), r.top(), 2 * radius(), 2 * radius()), 90, -90);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, background());
        if (m_handle) {
            // Legible on a panel of a fixed colour that is not the palette's.
            QColor handle = ClmColors::legible(palette().color(QPalette::WindowText), background());
            // The alpha must come after legible(), which returns an opaque colour.
            handle.setAlphaF(0.3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(handle);
            painter.drawRoundedRect(QRectF(r.center().x() - 16, 8, 32, 4), 2, 2);
        }
    }

private:
    bool m_handle;
};

// The round close button at the sheet's top right: a cross in the text
// colour, a soft fill under the pointer, and a ring in the accent while it
// has the keyboard focus.
class CloseButton : public QAbstractButton {
public:
    static constexpr int kSize = 36;

    explicit CloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("sheetClose"));
        setFixedSize(kSize, kSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves, which the fill based on
        // underMouse() depends on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // The cross stays legible on a panel of a fixed colour (a dark sheet
        // over a light palette).
        const auto *panel = static_cast<const SurfacePanel *>(parentWidget());
        const QColor ink = ClmColors::legible(ClmColors::fg, panel->background());
        p.setPen(Qt::NoPen);
        if (underMouse() || isDown()) {
            p.setBrush(Painting::withAlpha(ink, isDown() ? 0.16 : 0.10));
            p.drawEllipse(r);
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            // The ring is a shape, not body text, so the lower contrast ratio of 3 is enough.
            p.setPen(QPen(ClmColors::legible(ClmColors::accent, panel->background(), ClmColors::kLargeRatio), 2));
            p.drawEllipse(r.adjusted(-1, -1, 1, 1));
        }
        Icons::paint(p, QRectF(r.center().x() - 10, r.center().y() - 10, 20, 20), Icons::Close, ink);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }
};
} // namespace

BottomSheet *BottomSheet::open(QWidget *context, QWidget *content, Options options)
{
    return new BottomSheet(context, content, options);
}

QCoro::Task<QVariant> BottomSheet::showModal(QWidget *context, QWidget *content, Options options)
{
    return open(context, content, options)->result();
}

BottomSheet *BottomSheet::of(const QWidget *widget)
{
    // The search starts at the widget itself, so a sheet passed in is its own answer.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<BottomSheet *>(const_cast<QWidget *>(w)))
            return sheet;
    return nullptr;
}

// Members are initialised in the order the header declares them: the panel must come before the
// drag gesture, which is attached to it.
BottomSheet::BottomSheet(QWidget *context, QWidget *content, Options options)
    : ModalOverlay(int(Route::Kind::Sheet), context), m_options(options),
      m_panel(new SheetPanel(this, options.background, options.radius, options.showHandle)), m_content(content),
      m_drag(new DragGesture(m_panel, DragGesture::Axis::Vertical))
{
    setDismissible(options.dismissible);
    setBarrierColor(options.barrier);
    m_options.heightFactor = qBound(0.05, options.heightFactor, 1.0);
    if (options.dismissible) {
        // Made before the content joins, so it comes first in the Tab order
        // (it sits above the content, at the top right).
        m_close = new CloseButton(m_panel);
        setCloseName(options.closeName);
        connect(m_close, &QAbstractButton::clicked, this, [this]() { close(); });
    }
    auto *layout = new QVBoxLayout(m_panel);
    // The handle covers 8 to 12 pixels from the top, so 20 keeps the content clear of it.
    layout->setContentsMargins(0, options.showHandle ? 20 : 0, 0, 0);
    layout->setSpacing(0);
    content->setParent(m_panel);
    layout->addWidget(content);
    // The content joined the panel later and would otherwise lie over the button.
    if (m_close)
        m_close->raise();
    m_drag->setEnabled(options.enableDrag);
    connect(m_drag, &DragGesture::updated, this, [this](QPointF delta, QPointF) {
        // Clamped at 0, so the panel cannot be pulled above its resting place: at an offset of 30,
        // a move of -50 gives 0.
        m_dragOffset = qMax(0.0, m_dragOffset + delta.y());
        layoutPanel();
    });
    connect(m_drag, &DragGesture::ended, this, &BottomSheet::onDragEnd);
    connect(m_drag, &DragGesture::cancelled, this, [this]() {
        m_dragOffset = 0;
        layoutPanel();
    });
    // Comes last, when the panel, its content and the drag handlers are in place.
    install(context);
}

void BottomSheet::setHeightFactor(double factor)
{
    m_options.heightFactor = qBound(0.05, factor, 1.0);
    layoutPanel();
}

void BottomSheet::fitHeightTo(QWidget *body, int extra, double maxFactor)
{
    // Before the sheet has a height there is nothing to take a fraction of, and the division below
    // would be by zero. The call then has no effect and must be repeated later.
    if (height() <= 0 || !body->layout())
        return;
    QLayout *layout = body->layout();
    // Brings the layout up to date, so that the height asked for below reflects the current
    // content.
    layout->activate();
    const int width = qMax(1, this->width());
    // Wrapped text needs a height that depends on the width, hence the two ways to ask. A body of
    // 380 plus 20 extra in a window 800 high gives a factor of 0.5.
    const int needed = (layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : body->sizeHint().height()) + extra;
    const double factor = qMin(maxFactor, double(needed) / height());
    // Skips differences below a thousandth, under one pixel in a window 800 high, so repeated
    // calls do not lay out again for nothing.
    if (qAbs(factor - heightFactor()) > 0.001)
        setHeightFactor(factor);
}

void BottomSheet::setCloseName(const QString &name)
{
    m_options.closeName = name;
    if (!m_close)
        return;
    m_close->setAccessibleName(name);
    m_close->setToolTip(name);
}

bool BottomSheet::focusNextPrevChild(bool next)
{
    // Tab goes round the sheet's own controls, never to the page behind it.
    QWidget *from = QApplication::focusWidget();
    // With the focus outside the panel there is no place in it to continue from, so the overlay
    // decides.
    if (!from || !m_panel->isAncestorOf(from))
        return ModalOverlay::focusNextPrevChild(next);
    QWidget *candidate = from;
    // The focus chain is a ring through the whole window, so the walk passes widgets outside the
    // panel and ends back at the start. The guard bounds it in case the start is never met again.
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == from)
            break;
        if (m_panel->isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus) && !candidate->focusProxy()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Nothing else in the panel takes the focus. Returning true counts the key as handled and
    // leaves the focus where it is.
    return true;
}

void BottomSheet::setBackground(const QColor &background)
{
    m_options.background = background;
    static_cast<SheetPanel *>(m_panel)->setBackground(background);
}

QColor BottomSheet::background() const { return static_cast<SheetPanel *>(m_panel)->background(); }

int BottomSheet::panelHeight() const { return int(height() * m_options.heightFactor); }

void BottomSheet::onDragEnd(QPointF velocity)
{
    // At least 1, since the drag distance is divided by it.
    const double h = qMax(1, panelHeight());
    // Either condition is enough: a fast downward fling closes after a short drag, and a slow drag
    // closes past half the height, such as 220 of 400.
    if (velocity.y() > kMinFlingVelocity || m_dragOffset / h > kCloseProgress) {
        // Closing slides on from where the finger left it.
        const double fraction = 1.0 - m_dragOffset / h;
        m_dragOffset = 0;
        animateTo(fraction, 0);
        close();
        return;
    }
    m_dragOffset = 0;
    layoutPanel();
}

void BottomSheet::layoutPanel()
{
    const int h = panelHeight();
    const double fraction = qBound(0.0, shownFraction(), 1.0);
    const int top = height() - int(h * fraction) + int(m_dragOffset);
    // The panel keeps its full height and slides past the window's bottom, so its content is not
    // squeezed during the motion. In a window of 800 with a panel of 400, a fraction of 0.25 puts
    // the top at 700.
    m_panel->setGeometry(0, top, width(), h);
    // The button is outside the layout, so it has to be put back at the right edge whenever the
    // width may have changed.
    if (m_close)
        m_close->move(m_panel->width() - CloseButton::kSize - 12, 10);
}

QRect BottomSheet::panelRect() const { return m_panel->geometry(); }
