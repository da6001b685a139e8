/*
 * Lays out a dialog panel with title, content and action buttons on top of ModalOverlay, which
 * supplies the barrier, focus handling, animation and closing. The constructor builds the whole
 * widget tree and calls install() last, which shows the dialog and starts its fade. A clicked
 * button closes the dialog with its action's value, and that value comes out of result().
 * layoutPanel() both centres the panel and applies the fade, so it runs on animation steps and
 * resizes as well as after text changes.
 */
#include "ui/kit/modal_dialog.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/route.h"
#include "ui/kit/surface_panel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Paints just a smooth rounded fill, reading radius() and background() at each paint.
class DialogPanel : public SurfacePanel {
public:
    using SurfacePanel::SurfacePanel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius(), radius());
        painter.fillPath(path, background());
    }
};

// Draws itself from its copy of the action instead of through the style. It has no Q_OBJECT, so it
// can't be the target of a qobject_cast.
class ActionButton : public QPushButton {
public:
    ActionButton(const ModalDialog::Action &action, QWidget *parent) : QPushButton(action.text, parent), m_action(action)
    {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setMinimumHeight(40);
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    void setColors(const QColor &background, const QColor &foreground)
    {
        m_action.background = background;
        m_action.foreground = foreground;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An invalid foreground falls back to ButtonText, which the filled branch below replaces
        // with HighlightedText so that the text suits the fill.
        QColor text = m_action.foreground.isValid() ? m_action.foreground : palette().color(QPalette::ButtonText);
        if (m_action.filled) {
            QColor fill = m_action.background.isValid() ? m_action.background : palette().color(QPalette::Highlight);
            if (isDown())
                fill = fill.darker(115);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(path, fill);
            if (!m_action.foreground.isValid())
                text = palette().color(QPalette::HighlightedText);
        } else if (isDown() || underMouse()) {
            QColor hover = text;
            // A text button has no fill of its own: it is tinted with its text colour, at 16%
            // while held down and 8% under the pointer.
            hover.setAlphaF(isDown() ? 0.16 : 0.08);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(path, hover);
        }
        painter.setPen(text);
        // The local `text` is the colour, hence this->text(). Without Qt::TextShowMnemonic an
        // ampersand is drawn as it stands.
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, this->text());
    }

    QSize sizeHint() const override
    {
        const QSize base = QPushButton::sizeHint();
        // Leaves 16 px on both sides of the text, so a 50 px text asks for 82 px. The width is
        // measured in the semi-bold font set by the constructor.
        return QSize(fontMetrics().horizontalAdvance(text()) + 32, qMax(40, base.height()));
    }

private:
    ModalDialog::Action m_action;
};
} // namespace

// The caller need not delete the dialog: it deletes itself once its exit animation has ended.
ModalDialog *ModalDialog::open(QWidget *context, QWidget *content, Options options, QList<Action> actions)
{
    return new ModalDialog(context, content, std::move(options), std::move(actions));
}

QCoro::Task<QVariant> ModalDialog::showModal(QWidget *context, QWidget *content, Options options, QList<Action> actions)
{
    return open(context, content, std::move(options), std::move(actions))->result();
}

QCoro::Task<bool> ModalDialog::confirm(QWidget *context, QString title, QString message, QString confirmText,
                                       QString cancelText)
{
    auto *label = new PlainLabel(message);
    label->setWordWrap(true);
    Options options;
    options.title = title;
    options.contentWidth = 360;
    QList<Action> actions;
    // The values are what the answer is read from: false for cancel, true for confirm. A dismissed
    // dialog yields a null QVariant, whose toBool() is also false, so dismissing counts as
    // cancelling.
    actions.append(Action(cancelText, false));
    actions.append(Action(confirmText, true, true));
    ModalDialog *dialog = open(context, label, options, actions);
    const QVariant answer = co_await dialog->result();
    co_return answer.toBool();
}

// Starts at `widget` itself, so a dialog passed in finds itself; null when no dialog encloses it.
ModalDialog *ModalDialog::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<ModalDialog *>(const_cast<QWidget *>(w)))
            return dialog;
    return nullptr;
}

// The panel is built from m_options, which must stay declared before m_panel because members
// initialise in declaration order. `options` has been moved from by then, so the body reads
// m_options. `content` must not be null.
ModalDialog::ModalDialog(QWidget *context, QWidget *content, Options options, QList<Action> actions)
    : ModalOverlay(int(Route::Kind::Dialog), context), m_options(std::move(options)),
      m_panel(new DialogPanel(this, m_options.background, m_options.radius)), m_content(content)
{
    setDismissible(m_options.dismissible);
    setBarrierColor(m_options.barrier);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    m_title = new PlainLabel(m_options.title, m_panel);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setPixelSize(22);
    m_title->setFont(f);
    m_title->setVisible(!m_options.title.isEmpty());
    setTitleColor(m_options.titleColor);
    layout->addWidget(m_title);
    // The panel becomes the content's parent, so the content is destroyed with the dialog.
    content->setParent(m_panel);
    if (m_options.contentWidth > 0)
        content->setFixedWidth(m_options.contentWidth);
    layout->addWidget(content, 1);
    if (!actions.isEmpty()) {
        auto *row = new QHBoxLayout();
        row->setSpacing(8);
        row->addStretch(1);
        for (const Action &action : actions) {
            auto *button = new ActionButton(action, m_panel);
            const QVariant value = action.value;
            // The value is captured by copy, as `action` refers into a list that is gone once the
            // constructor returns.
            connect(button, &QPushButton::clicked, this, [this, value]() { close(value); });
            row->addWidget(button);
            // Appended in action order, so a position here is the index that the action setters
            // take.
            m_buttons.append(button);
        }
        layout->addLayout(row);
    }
    // Has to come last: it calls layoutPanel(), which needs the finished panel and its layout.
    install(context);
}

// QList::value() gives null for an index out of range, and the casts in the setters below turn
// that into no action.
QWidget *ModalDialog::actionButton(int index) const { return m_buttons.value(index); }

void ModalDialog::setTitle(const QString &title)
{
    m_options.title = title;
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    layoutPanel();
}

QString ModalDialog::title() const { return m_title->text(); }

void ModalDialog::setTitleColor(const QColor &color)
{
    m_options.titleColor = color;
    // An invalid colour gives the title the toolkit palette's text colour again.
    if (!color.isValid()) {
        m_title->setPalette(QPalette());
        return;
    }
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, color);
    m_title->setPalette(pal);
}

void ModalDialog::setBackground(const QColor &background)
{
    m_options.background = background;
    static_cast<DialogPanel *>(m_panel)->setBackground(background);
}

QColor ModalDialog::background() const { return static_cast<DialogPanel *>(m_panel)->background(); }

void ModalDialog::setActionText(int index, const QString &text)
{
    if (auto *button = qobject_cast<QPushButton *>(m_buttons.value(index))) {
        button->setText(text);
        button->updateGeometry();
        layoutPanel();
    }
}

void ModalDialog::setActionColors(int index, const QColor &background, const QColor &foreground)
{
    // dynamic_cast, since ActionButton lacks the Q_OBJECT that qobject_cast relies on.
    if (auto *button = dynamic_cast<ActionButton *>(m_buttons.value(index)))
        button->setColors(background, foreground);
}

void ModalDialog::layoutPanel()
{
    const QSize hint = m_panel->sizeHint();
    const int maxWidth = qMax(0, width() - 80);
    // At least 280 px wide, but the 40 px kept free on both sides win: in a 1000 px overlay a 200
    // px hint gives 280 at x = 360, while a 300 px overlay gives only 220.
    const int w = qMin(qMax(hint.width(), 280), maxWidth);
    // Wrapped texts grow taller as the panel narrows, so the height is asked for the width just
    // chosen and not taken from the hint.
    const int h = qMin(m_panel->layout()->hasHeightForWidth() ? m_panel->layout()->totalHeightForWidth(w) : hint.height(),
                       qMax(0, height() - 48));
    const double fraction = qBound(0.0, shownFraction(), 1.0);
    m_panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    // The panel fades in and out; once fully shown it paints without the effect.
    if (fraction >= 1.0) {
        if (m_panel->graphicsEffect())
            m_panel->setGraphicsEffect(nullptr);
        return;
    }
    // One effect is reused through a fade. The exit makes a new one, because reaching full opacity
    // removed the first.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_panel->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(m_panel);
        m_panel->setGraphicsEffect(fade);
    }
    fade->setOpacity(fraction);
}

QRect ModalDialog::panelRect() const { return m_panel->geometry(); }
