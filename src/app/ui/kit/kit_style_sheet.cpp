/*
 * Builds a style sheet from a theme and hands it to single controls instead of the application.
 * apply() stores the sheet in g_sheet and gives it to the matching widgets that exist; an event
 * filter on the application object gives the same stored sheet to later ones when they are
 * polished. A dynamic property marks the widgets served here, which tells their sheet from one set
 * by an owner. The same filter masks popup windows to rounded corners.
 */
#include "ui/kit/kit_style_sheet.h"

#include "ui/kit/platform_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <QPainterPath>
#include <QRegion>
#include <QScrollBar>

namespace {
const char *const kKitSheet = "clm_kit_sheet";

QString g_sheet;

bool takesTheSheet(const QWidget *w)
{
    if (qobject_cast<const QScrollBar *>(w) || qobject_cast<const QMenu *>(w))
        return true;
    if (!qobject_cast<const QAbstractItemView *>(w))
        return false;
    // The list of a drop-down sits inside a popup container, not directly under the combo box, so
    // the whole parent chain is searched. A view with no combo box above it is left alone.
    for (const QObject *o = w->parent(); o; o = o->parent())
        if (qobject_cast<const QComboBox *>(o))
            return true;
    return false;
}

void give(QWidget *w)
{
    // A control whose owner set a sheet of its own keeps that one.
    if (!w->styleSheet().isEmpty() && !w->property(kKitSheet).toBool())
        return;
    // Setting a style sheet makes Qt restyle the widget, so an equal one is not set again. This
    // also leaves a widget unmarked while g_sheet is still empty.
    if (w->styleSheet() == g_sheet)
        return;
    w->setProperty(kKitSheet, true);
    w->setStyleSheet(g_sheet);
}

// A menu, or the popup window of a drop-down list: drawn with rounded
// corners, which a top-level window only gets from a mask.
bool isRoundedPopup(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    if (qobject_cast<const QMenu *>(w))
        return true;
    // The container is a private Qt class with no public header, so it can only be recognised by
    // its class name.
    return w->inherits("QComboBoxPrivateContainer") && qobject_cast<const QComboBox *>(w->parentWidget());
}

void roundCorners(QWidget *w)
{
    const QRect r = w->rect();
    if (r.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(r), KitStyleSheet::popupRadius, KitStyleSheet::popupRadius);
    // A mask has whole-pixel edges, so the curve is rounded to integer points. The radius has to
    // match the 8px border-radius that build() writes for menus and drop-down lists, or the mask
    // would cut into the border or leave corners showing.
    const QRegion mask(path.toFillPolygon().toPolygon());
    if (w->mask() != mask)
        w->setMask(mask);
}

// Gives the sheet to each such control as it is first polished, and rounds
// popups as they are shown or resized.
class Follower : public QObject {
public:
    using QObject::QObject;
    // Sees the events of the application's objects before they do, hence the widget check ahead of
    // the cast. It returns false throughout, so the widget still handles the event itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            if (takesTheSheet(w))
                give(w);
            break;
        case QEvent::Show:
        case QEvent::Resize:
            if (isRoundedPopup(w))
                roundCorners(w);
            break;
        default:
            break;
        }
        return false;
    }
};

QString css(const QColor &color)
{
    const QColor c = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QColor alpha(QColor color, double a)
{
    color.setAlphaF(float(a));
    return color;
}
} // namespace

QString KitStyleSheet::build(const PlatformTheme &t)
{
    // Popups keep the text colour of the theme, and their selection the
    // accent with its own ink.
    const QColor selectionInk = t.onPrimary;
    QString sheet;
    // The 10px bar less a 2px margin on both sides leaves a 6px handle, and the 3px radius is half
    // of that, giving it round ends. A change to one of these numbers needs the others adjusted.
    sheet += QStringLiteral(
                 "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }"
                 "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }"
                 "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }"
                 "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
                 "QScrollBar::handle:vertical { min-height: 28px; }"
                 "QScrollBar::handle:horizontal { min-width: 28px; }"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                 .arg(css(alpha(t.secondaryLabel, 0.45)), css(alpha(t.secondaryLabel, 0.75)));
    sheet += QStringLiteral(
                 "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                 " padding: 4px; outline: 0; selection-background-color: %4; selection-color: %5; }")
                 .arg(css(t.surface), css(t.onSurface), css(t.border), css(t.primary), css(selectionInk));
    sheet += QStringLiteral(
                 "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px; }"
                 "QMenu::item { padding: 6px 18px; border-radius: 6px; background: transparent; }"
                 "QMenu::item:selected { background: %4; color: %5; }"
                 "QMenu::item:disabled { color: %6; }"
                 "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
                 .arg(css(t.canvas), css(t.onSurface), css(t.border), css(t.primary), css(selectionInk),
                      css(t.secondaryLabel));
    return sheet;
}

void KitStyleSheet::apply(const QString &sheet)
{
    static Follower *follower = nullptr;
    // Created once, and only when an application exists to own it and be filtered. This comes
    // before the equality check below, so the filter is installed even if the sheet is unchanged.
    if (!follower && QCoreApplication::instance()) {
        follower = new Follower(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(follower);
    }
    if (sheet == g_sheet)
        return;
    // Stored before the loop, because give() reads the sheet from here.
    g_sheet = sheet;
    for (QWidget *w : QApplication::allWidgets())
        if (takesTheSheet(w))
            give(w);
}

QString KitStyleSheet::current() { return g_sheet; }
