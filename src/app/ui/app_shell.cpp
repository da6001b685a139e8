/*
 * Paints a sidebar and a content page straight onto one widget, without child widgets. The
 * constructor copies the strings, theme, palette texts and eco flag once, and painting works from
 * those copies and ClmColors. Painting the sidebar also records where each tile lies, and mouse
 * presses are matched against that record, so the hit areas are those of the last paint. Selecting
 * a tab changes one index that both halves read, then asks for a repaint.
 */
#include "app_shell.h"

#include "core/clm_colors.h"
#include "core/platform_themes.h"
#include "core/transport_routing.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/eco_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "state/theme_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
constexpr int kSidebarWidth = 220;

// Indexed by tab number: 0 to 2 form the first sidebar section, 3 to 5 the second. The clamp in
// selectTab and the loops in paintSidebar have to match its length.
const char *const kTabKeys[] = {"nav.home", "nav.discover", "nav.mood", "nav.library", "nav.local", "nav.profile"};

QFont sized(QFont font, qreal points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont displayFont(qreal points)
{
    const QStringList families = PlatformThemes::loadUiFonts();
    QFont font = QApplication::font();
    if (families.contains(QStringLiteral("Righteous")))
        font.setFamily(QStringLiteral("Righteous"));
    font.setPointSizeF(points);
    return font;
}

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}
} // namespace

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppShell"));
    setFocusPolicy(Qt::StrongFocus);
    // The fallback for when there is no AppScope; the strings then stay default-constructed and
    // eco stays off. A pointer is used so that it can be aimed at the theme's palette instead.
    const ClmPalette *palette = &paletteById(QStringLiteral("bright"));
    if (AppScope *scope = AppScope::current()) {
        m_strings = scope->read<LocaleState>()->s();
        palette = &scope->read<ThemeState>()->palette();
        m_eco = scope->read<EcoState>()->enabled();
    }
    m_theme = PlatformThemes::macos(*palette);
    m_paletteName = palette->name;
    m_paletteDescription = palette->description;
    setAccessibleName(QStringLiteral("Calimora Music"));
}

void AppShell::selectTab(int tab)
{
    // Keeps kTabKeys[m_tab] in range: 9 becomes 5. A -1 would become 0 and select the first tab,
    // so mousePressEvent filters the studio tile out before calling.
    m_tab = std::clamp(tab, 0, 5);
    update();
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Takes the focus when no visible widget has it, so that Space reaches keyPressEvent without
    // pulling the focus out of a field in use.
    if (!QApplication::focusWidget() || !QApplication::focusWidget()->isVisible())
        setFocus(Qt::OtherFocusReason);
}

void AppShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect sidebar(0, 0, kSidebarWidth, height());
    paintSidebar(p, sidebar);
    p.fillRect(QRect(kSidebarWidth, 0, 1, height()), m_theme.divider);
    // The sidebar covers x 0 to 219, the divider 220 and the content starts at 221; a shell 1000
    // px wide leaves 779 for it.
    paintContent(p, QRect(kSidebarWidth + 1, 0, width() - kSidebarWidth - 1, height()));
}

void AppShell::paintSidebar(QPainter &p, const QRect &area)
{
    p.fillRect(area, m_theme.canvas);
    // Each paint fills the list afresh; without the clear it would grow with every repaint and
    // keep old rectangles.
    m_tiles.clear();
    // y is a cursor that both lambdas below move by reference. The title sits at 52, the first
    // heading at 88 and its tiles at 112, 148 and 184; the second heading follows at 228.
    int y = 52;
    p.setPen(m_theme.onSurface);
    p.setFont(sized(m_theme.font, 13, QFont::DemiBold));
    p.drawText(QRect(20, y, area.width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Calimora Music"));
    y += 36;

    auto heading = [&](const QString &key) {
        QFont f = sized(m_theme.font, 11);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        p.setFont(f);
        p.setPen(withAlpha(m_theme.onSurface, 0.45));
        p.drawText(QRect(20, y, area.width() - 40, 18), Qt::AlignLeft | Qt::AlignVCenter, m_strings.t(key).toUpper());
        y += 24;
    };
    auto tile = [&](const QString &label, int tab) {
        const QRect r(10, y, area.width() - 20, 32);
        const bool selected = tab == m_tab;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(r, 8, 8);
            p.fillPath(path, withAlpha(m_theme.primary, 0.14));
        }
        p.setFont(sized(m_theme.font, 13, selected ? QFont::DemiBold : QFont::Medium));
        p.setPen(selected ? m_theme.primary : m_theme.onSurface);
        p.drawText(r.adjusted(14, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        // The painter is not translated, so the rectangle is already in widget coordinates and can
        // be compared with the mouse position as it is.
        m_tiles.append({r, tab});
        y += 36;
    };

    heading(QStringLiteral("nav.listen"));
    for (int tab = 0; tab < 3; ++tab)
        tile(m_strings.t(QString::fromLatin1(kTabKeys[tab])), tab);
    y += 8;
    heading(QStringLiteral("nav.library"));
    for (int tab = 3; tab < 6; ++tab)
        tile(m_strings.t(QString::fromLatin1(kTabKeys[tab])), tab);
    y += 8;
    heading(QStringLiteral("nav.create"));
    // The -1 equals no value of m_tab, so this tile is never drawn as selected.
    tile(m_strings.t(QStringLiteral("nav.tonemill")), -1);
}

void AppShell::paintContent(QPainter &p, const QRect &area)
{
    p.fillRect(area, ClmColors::bg);
    const int left = area.left() + 40;
    // Leaves 40 px on either side. A content area of 779 px gives 699 here, and the card below
    // then stops at its limit of 560; an area of 479 gives 399 for both.
    const int width = area.width() - 80;
    int y = 52;

    p.setPen(ClmColors::fg);
    p.setFont(displayFont(28));
    p.drawText(QRect(left, y, width, 44), Qt::AlignLeft | Qt::AlignVCenter,
               m_strings.t(QString::fromLatin1(kTabKeys[m_tab])));
    y += 50;
    p.setPen(ClmColors::muted);
    p.setFont(sized(m_theme.font, 13));
    p.drawText(QRect(left, y, width, 22), Qt::AlignLeft | Qt::AlignVCenter, m_strings.t(QStringLiteral("home.tagline")));
    y += 44;

    // A card in the palette's colours.
    const QRect card(left, y, std::min(width, 560), 200);
    QPainterPath path;
    path.addRoundedRect(card, 16, 16);
    p.fillPath(path, ClmColors::card);
    // The painter has no brush yet, so drawPath adds just the outline over the fill.
    p.setPen(QPen(ClmColors::border, 1));
    p.drawPath(path);

    int cy = card.top() + 22;
    p.setPen(ClmColors::fg);
    p.setFont(displayFont(18));
    p.drawText(QRect(card.left() + 24, cy, card.width() - 48, 28), Qt::AlignLeft | Qt::AlignVCenter, m_paletteName);
    cy += 32;
    p.setPen(ClmColors::muted);
    p.setFont(sized(m_theme.font, 12));
    p.drawText(QRect(card.left() + 24, cy, card.width() - 48, 20), Qt::AlignLeft | Qt::AlignVCenter, m_paletteDescription);
    cy += 28;
    p.drawText(QRect(card.left() + 24, cy, card.width() - 48, 20), Qt::AlignLeft | Qt::AlignVCenter,
               m_strings.t(QStringLiteral("profile.ui_lang")) + QStringLiteral(": ") + AppStrings::languageName(m_strings.lang()));
    cy += 36;

    // The accent as a button, with the other slots as swatches beside it.
    const QRect button(card.left() + 24, cy, 150, 40);
    QPainterPath pill;
    pill.addRoundedRect(button, 20, 20);
    p.fillPath(pill, ClmColors::accent);
    p.setPen(ClmColors::accentInk);
    p.setFont(sized(m_theme.font, 13, QFont::DemiBold));
    p.drawText(button, Qt::AlignCenter, m_strings.t(QStringLiteral("common.listen_now")));
    // QRect::right() is the last pixel inside the button, so the first swatch starts 193 px from
    // the card's left edge, with the next ones 34 px apart.
    int sx = button.right() + 20;
    for (const QColor &c : {ClmColors::secondary, ClmColors::play, ClmColors::elevated, ClmColors::muted}) {
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(c);
        // An offset of 8 centres the 24 px swatch in the 40 px height of the button.
        p.drawEllipse(QRect(sx, cy + 8, 24, 24));
        sx += 34;
    }
    // The label starts 10 px after the slot a fifth swatch would take, so adding a swatch moves it
    // along.
    if (m_eco) {
        p.setPen(ClmColors::play);
        p.setFont(sized(m_theme.font, 12, QFont::DemiBold));
        p.drawText(QRect(sx + 10, cy, 160, 40), Qt::AlignLeft | Qt::AlignVCenter, m_strings.t(QStringLiteral("fab.data_saver")));
    }
}

void AppShell::mousePressEvent(QMouseEvent *event)
{
    for (const Tile &t : std::as_const(m_tiles)) {
        // A press on the studio tile matches a rectangle but fails the tab test, so it goes on to
        // the base class like a press outside the tiles.
        if (t.rect.contains(event->position().toPoint()) && t.tab >= 0) {
            selectTab(t.tab);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void AppShell::keyPressEvent(QKeyEvent *event)
{
    // Space toggles playback unless a text field has the focus.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        // With no focus widget all three casts give null, which counts as not typing. A text
        // editor of another class would have to be added here, or an unhandled Space in it would
        // toggle playback.
        const bool typing = qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus);
        if (!typing) {
            if (AppScope *scope = AppScope::current())
                fireAndForget(routeTransport(TransportCommand::toggle, scope->read<PlayerState>(), scope->read<LocalPlayerState>()));
            // The key is consumed even without an AppScope, when there is nothing to play.
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
