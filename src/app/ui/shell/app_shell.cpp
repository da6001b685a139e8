#include "ui/shell/app_shell.h"

#include "domain/api/api_client.h"
#include "ui/kit/clm_colors.h"
#include "domain/desktop/external_links.h"
#include "bridge/macos_bridge.h"
#include "ui/kit/platform_themes.h"
#include "bridge/transport_routing.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/eco_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/player_state.h"
#include "state/theme_state.h"
#include "state/wave_state.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/tween_animation.h"
#include "ui/browse/discover_screen.h"
#include "ui/browse/home_screen.h"
#include "ui/library/library_screen.h"
#include "ui/local/local_media_screen.h"
#include "ui/library/mood_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/player/mini_player.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The shell that answers the host bridge. A rebuilt application view makes
// its new shell before the old one goes, so only the newest one clears the
// bridge's callbacks when it is disposed.
AppShell *g_bridgeShell = nullptr;

// The selected tab is kept on the app's scope while the application view is
// rebuilt (a new palette, language or eco mode), so a rebuild stays on the
// tab; a new start begins at Home.
const char *const kTabProperty = "clm_shell_tab";

// One sidebar row of a tab.
struct _NavItem {
    QString label;
    Icons::Name icon; // drawn outlined, and filled when selected
};

QList<_NavItem> _items(const AppStrings &s)
{
    return {
        {s.t(QStringLiteral("nav.home")), Icons::Home},         {s.t(QStringLiteral("nav.discover")), Icons::Explore},
        {s.t(QStringLiteral("nav.mood")), Icons::CloudSun},     {s.t(QStringLiteral("nav.library")), Icons::Library},
        {s.t(QStringLiteral("nav.local")), Icons::Folder},      {s.t(QStringLiteral("nav.profile")), Icons::Person},
    };
}

QFont uiFont(qreal pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

// A colour drawn over another, as the screen shows it.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Whether typing into `widget` would take a space as text.
bool isEditableTextField(const QWidget *widget)
{
    if (auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

QCoro::Task<> nothing() { co_return; }

// The last look of the tab that was left, fading out over the new one.
class FadeOverlay : public QWidget {
public:
    explicit FadeOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void start(const QPixmap &snapshot)
    {
        m_snapshot = snapshot;
        m_opacity = 1.0;
        show();
        raise();
        update();
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }
    void clear()
    {
        hide();
        m_snapshot = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_snapshot.isNull())
            return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_snapshot);
    }

private:
    QPixmap m_snapshot;
    double m_opacity = 1.0;
};
} // namespace

// ---------------------------------------------------------------------------
// One sidebar row: an 18 px icon and a 13 px label, highlighted when selected.
class AppShell::_MacNavTile : public QAbstractButton {
public:
    _MacNavTile(const PlatformTheme &theme, Icons::Name icon, QWidget *parent)
        : QAbstractButton(parent), m_theme(theme), m_icon(icon)
    {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(32);
    }
    void setSelected(bool selected)
    {
        if (selected == m_selected)
            return;
        m_selected = selected;
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    bool selected() const { return m_selected; }
    QSize sizeHint() const override { return {AppShell::kSidebarWidth - 20, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = Painting::roundedRect(area, 7);
        if (m_selected)
            p.fillPath(shape, Painting::withAlpha(m_theme.primary, 0.14));
        else if (underMouse() || isDown())
            p.fillPath(shape, Painting::withAlpha(m_theme.onSurface, isDown() ? 0.10 : 0.06));
        if (hasFocus()) {
            p.setPen(QPen(Painting::withAlpha(m_theme.primary, 0.7), 1.5));
            p.drawPath(shape);
        }

        const QRectF iconRect(12, (height() - 18) / 2.0, 18, 18);
        if (m_selected)
            Icons::paint(p, iconRect, m_icon, m_theme.primary);
        else if (m_icon == Icons::MusicNotes)
            Icons::paint(p, iconRect, m_icon, Painting::withAlpha(m_theme.onSurface, 0.7));
        else
            Icons::paintOutlined(p, iconRect, m_icon, Painting::withAlpha(m_theme.onSurface, 0.7), 1.6);

        p.setFont(uiFont(13, m_selected ? QFont::DemiBold : QFont::Medium));
        p.setPen(m_selected ? m_theme.primary : m_theme.onSurface);
        const QRect labelRect = rect().adjusted(40, 0, -8, 0);
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text(), Qt::ElideRight, labelRect.width()));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    PlatformTheme m_theme;
    Icons::Name m_icon;
    bool m_selected = false;
};

// ---------------------------------------------------------------------------
// The sidebar: the product name, then the LISTEN, LIBRARY and CREATE sections
// in a scrolling list, on the theme's canvas colour.
class AppShell::_MacSidebar : public QWidget {
public:
    _MacSidebar(const PlatformTheme &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        setObjectName(QStringLiteral("sidebar"));
        setFixedWidth(AppShell::kSidebarWidth);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme.canvas);
        setPalette(pal);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 52, 0, 0);
        column->setSpacing(0);
        auto *name = new PlainLabel(QStringLiteral("Calimora Music"), this);
        name->setObjectName(QStringLiteral("productName"));
        name->setFont(uiFont(13, QFont::DemiBold));
        name->setContentsMargins(20, 0, 12, 0);
        QPalette namePal = name->palette();
        namePal.setColor(QPalette::WindowText, theme.onSurface);
        name->setPalette(namePal);
        column->addWidget(name);
        column->addSpacing(10);

        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget(scroll);
        list->setAutoFillBackground(false);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(10, 0, 10, 16);
        rows->setSpacing(2);

        const QList<_NavItem> items = _items(AppStrings());
        auto addTile = [&](int tab, Icons::Name icon) {
            auto *tile = new _MacNavTile(theme, icon, list);
            tile->setObjectName(tab < 0 ? QStringLiteral("navTileStudio") : QStringLiteral("navTile%1").arg(tab));
            rows->addWidget(tile);
            QObject::connect(tile, &QAbstractButton::clicked, this, [this, tab]() {
                if (tab < 0) {
                    if (onStudio)
                        onStudio();
                } else if (onSelect) {
                    onSelect(tab);
                }
            });
            return tile;
        };
        m_headings << addHeading(rows, list, true);
        for (int tab = 0; tab < 3; ++tab)
            m_tiles << addTile(tab, items.at(tab).icon);
        m_headings << addHeading(rows, list, false);
        for (int tab = 3; tab < 6; ++tab)
            m_tiles << addTile(tab, items.at(tab).icon);
        m_headings << addHeading(rows, list, false);
        m_studio = addTile(-1, Icons::MusicNotes);
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    }

    std::function<void(int)> onSelect;
    std::function<void()> onStudio;

    void setStrings(const AppStrings &strings)
    {
        const QList<_NavItem> items = _items(strings);
        for (int tab = 0; tab < m_tiles.size(); ++tab) {
            m_tiles.at(tab)->setText(items.at(tab).label);
            m_tiles.at(tab)->setAccessibleName(items.at(tab).label);
        }
        m_studio->setText(strings.t(QStringLiteral("nav.tonemill")));
        m_studio->setAccessibleName(m_studio->text());
        const QStringList headings{strings.t(QStringLiteral("nav.listen")), strings.t(QStringLiteral("nav.library")),
                                   strings.t(QStringLiteral("nav.create"))};
        for (int i = 0; i < m_headings.size(); ++i)
            m_headings.at(i)->setText(headings.at(i).toUpper());
    }

    void setSelected(int tab)
    {
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tiles.at(i)->setSelected(i == tab);
    }

    QAbstractButton *tile(int tab) const
    {
        if (tab < 0)
            return m_studio;
        return tab < m_tiles.size() ? m_tiles.at(tab) : nullptr;
    }

private:
    QLabel *addHeading(QVBoxLayout *rows, QWidget *list, bool first)
    {
        rows->addSpacing(first ? 8 : 18);
        auto *heading = new PlainLabel(list);
        heading->setObjectName(QStringLiteral("navHeading"));
        QFont font = uiFont(11, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        heading->setFont(font);
        heading->setContentsMargins(10, 0, 0, 4);
        QPalette pal = heading->palette();
        pal.setColor(QPalette::WindowText, Painting::withAlpha(m_theme.onSurface, 0.45));
        heading->setPalette(pal);
        rows->addWidget(heading);
        return heading;
    }

    PlatformTheme m_theme;
    QList<_MacNavTile *> m_tiles;
    QList<QLabel *> m_headings;
    _MacNavTile *m_studio = nullptr;
};

// ---------------------------------------------------------------------------
// The selected tab's screen. A new screen replaces the old one at once; the
// old one's last look fades out over it unless the switch is instant.
class AppShell::_TabSwitcher : public QWidget {
public:
    explicit _TabSwitcher(QWidget *parent) : QWidget(parent), m_overlay(new FadeOverlay(this)), m_fade(new TweenAnimation(this))
    {
        setObjectName(QStringLiteral("tabContent"));
        m_fade->setDuration(AppShell::kCrossFadeMs);
        m_fade->setEasing(QEasingCurve::Linear);
        QObject::connect(m_fade, &TweenAnimation::valueChanged, m_overlay, [this](double v) { m_overlay->setOpacity(v); });
        QObject::connect(m_fade, &TweenAnimation::finished, m_overlay, [this]() { m_overlay->clear(); });
    }

    QWidget *current() const { return m_current; }
    bool crossFading() const { return m_fade->isRunning(); }

    // A widget that floats above the screens at the bottom right.
    void setFloating(QWidget *floating)
    {
        m_floating = floating;
        placeFloating();
    }
    void placeFloating()
    {
        if (!m_floating)
            return;
        const QSize size = m_floating->sizeHint();
        m_floating->setGeometry(width() - size.width() - 6, height() - size.height() - 6, size.width(), size.height());
        m_floating->raise();
    }

    void setScreen(QWidget *screen, bool animate)
    {
        QPixmap snapshot;
        if (animate && m_current && isVisible() && width() > 0 && height() > 0)
            snapshot = grab(); // what shows now, a fade in progress included
        QWidget *old = m_current;
        m_current = screen;
        screen->setParent(this);
        screen->setGeometry(rect());
        screen->show();
        if (old) {
            // The tab that is left goes with its state.
            old->hide();
            old->deleteLater();
        }
        if (snapshot.isNull()) {
            m_fade->stop();
            m_overlay->clear();
        } else {
            m_overlay->setGeometry(rect());
            m_overlay->start(snapshot);
            m_fade->start(1.0, 0.0);
        }
        placeFloating();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_current)
            m_current->setGeometry(rect());
        m_overlay->setGeometry(rect());
        placeFloating();
    }

private:
    QPointer<QWidget> m_current;
    FadeOverlay *m_overlay;
    TweenAnimation *m_fade;
    QPointer<QWidget> m_floating;
};

// ---------------------------------------------------------------------------
// The floating "Continue Here" button of a pending wave hand-over.
class AppShell::_ContinueHereButton : public QAbstractButton {
public:
    static constexpr int kShadow = 14; // room for the shadow around the pill

    explicit _ContinueHereButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("continueHere"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setText(QStringLiteral("Continue Here"));
        hide();
    }
    void setNearby(bool nearby)
    {
        m_nearby = nearby;
        setText(nearby ? QStringLiteral("Continue Here · nearby") : QStringLiteral("Continue Here"));
        setAccessibleName(text());
        updateGeometry();
        update();
    }
    bool nearby() const { return m_nearby; }
    QColor background() const { return m_nearby ? QColor::fromRgba(0xFF1A3D32) : ClmColors::accent; }
    QColor foreground() const { return m_nearby ? QColor::fromRgba(0xFF3DDC97) : ClmColors::accentInk; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(uiFont(14, QFont::Bold));
        return {16 + 22 + 10 + metrics.horizontalAdvance(text()) + 20 + 2 * kShadow, 48 + 2 * kShadow};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.55);
        const QRectF pill = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
        const QPainterPath shape = Painting::roundedRect(pill, pill.height() / 2);
        Painting::drawShadow(p, shape, QColor(0, 0, 0, 64), 8, QPointF(0, 2));
        p.fillPath(shape, background());
        if (isEnabled() && (underMouse() || isDown()))
            p.fillPath(shape, Painting::withAlpha(foreground(), isDown() ? 0.16 : 0.08));
        if (hasFocus()) {
            p.setPen(QPen(Painting::withAlpha(foreground(), 0.8), 1.5));
            p.drawPath(shape);
        }
        Icons::paint(p, QRectF(pill.left() + 16, pill.center().y() - 11, 22, 22), Icons::PhoneLink, foreground());
        p.setFont(uiFont(14, QFont::Bold));
        p.setPen(foreground());
        p.drawText(pill.adjusted(16 + 22 + 10, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    bool m_nearby = false;
};

// ---------------------------------------------------------------------------

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppShell"));
    setAccessibleName(QStringLiteral("Calimora Music"));
    // Clicking an empty place takes the focus out of a text field, so Space
    // plays and pauses again.
    setFocusPolicy(Qt::ClickFocus);

    AppScope *scope = AppScope::current();
    if (!scope)
        throw StateError(QStringLiteral("The app shell needs the app's state objects"));
    m_scope = scope;
    auto rebuildNow = [this]() { rebuild(); };
    m_locale = scope->watch<LocaleState>(this, rebuildNow);
    m_strings = m_locale->s();
    m_theme = PlatformThemes::macos(scope->read<ThemeState>()->palette());
    // Read, not watched: the mini player follows the players itself.
    m_player = scope->read<PlayerState>();
    m_localPlayer = scope->read<LocalPlayerState>();
    m_eco = scope->watch<EcoState>(this, rebuildNow);
    m_wave = scope->watch<WaveState>(this, rebuildNow); // its first lookup starts its bootstrap
    const QVariant kept = scope->property(kTabProperty);
    if (kept.isValid())
        m_tab = std::clamp(kept.toInt(), 0, kTabCount - 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_navigator = new Navigator(this);
    m_navigator->setObjectName(QStringLiteral("shellNavigator"));
    outer->addWidget(m_navigator);

    m_body = new QWidget();
    m_body->setObjectName(QStringLiteral("shellBody"));
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new _MacSidebar(m_theme, m_body);
    m_sidebar->onSelect = [this](int tab) { selectTab(tab); };
    m_sidebar->onStudio = [this]() { fireAndForget(_openTonemillStudio()); };
    row->addWidget(m_sidebar);

    auto *divider = new QWidget(m_body);
    divider->setObjectName(QStringLiteral("sidebarDivider"));
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPal = divider->palette();
    dividerPal.setColor(QPalette::Window, over(m_theme.divider, m_theme.window));
    divider->setPalette(dividerPal);
    row->addWidget(divider);

    auto *content = new QWidget(m_body);
    content->setObjectName(QStringLiteral("shellContent"));
    content->setAutoFillBackground(true);
    QPalette contentPal = content->palette();
    contentPal.setColor(QPalette::Window, ClmColors::bg);
    content->setPalette(contentPal);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_switcher = new _TabSwitcher(content);
    column->addWidget(m_switcher, 1);
    // The mini player shows itself while either player holds something.
    m_miniPlayer = new MiniPlayer(m_navigator, content);
    column->addWidget(m_miniPlayer);
    row->addWidget(content, 1);

    m_continueHere = new _ContinueHereButton(m_switcher);
    connect(m_continueHere, &QAbstractButton::clicked, this, [this]() { continueHere(); });
    m_switcher->setFloating(m_continueHere);

    m_navigator->setHome(m_body);
    m_sidebar->setSelected(m_tab);
    m_switcher->setScreen(createScreen(m_tab), false);

    qApp->installEventFilter(this);
    installBridgeCallbacks();
    rebuild();
}

AppShell::~AppShell()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (g_bridgeShell == this) {
        MacosDesktopBridge &bridge = MacosDesktopBridge::instance();
        bridge.onNavigate = nullptr;
        bridge.onStudio = nullptr;
        g_bridgeShell = nullptr;
    }
}

void AppShell::installBridgeCallbacks()
{
    MacosDesktopBridge &bridge = MacosDesktopBridge::instance();
    QPointer<AppShell> self(this);
    bridge.onNavigate = [self](int tab) {
        if (self)
            self->selectTab(tab);
    };
    bridge.onStudio = [self]() -> QCoro::Task<> { return self ? self->_openTonemillStudio() : nothing(); };
    g_bridgeShell = this;
}

QWidget *AppShell::createScreen(int tab)
{
    switch (std::clamp(tab, 0, kTabCount - 1)) {
    case 0: return new HomeScreen();
    case 1: return new DiscoverScreen();
    case 2: return new MoodScreen();
    case 3: return new LibraryScreen();
    case 4: return new LocalMediaScreen();
    default: return new ProfileScreen();
    }
}

QWidget *AppShell::currentScreen() const { return m_switcher->current(); }

bool AppShell::isCrossFading() const { return m_switcher->crossFading(); }

QAbstractButton *AppShell::continueHereButton() const { return m_continueHere; }

QAbstractButton *AppShell::tile(int tab) const { return m_sidebar->tile(tab); }

void AppShell::selectTab(int tab)
{
    tab = std::clamp(tab, 0, kTabCount - 1);
    if (tab == m_tab)
        return;
    m_tab = tab;
    if (m_scope)
        m_scope->setProperty(kTabProperty, tab);
    m_sidebar->setSelected(tab);
    // Eco mode leaves the cross-fade out.
    m_switcher->setScreen(createScreen(tab), !m_eco->enabled());
    // A control of the screen that was left may have held the focus; the
    // shell takes it back so its keys keep working.
    QWidget *focus = window()->focusWidget();
    if (!focus || !focus->isVisible())
        setFocus(Qt::OtherFocusReason);
}

void AppShell::rebuild()
{
    // The labels follow the UI language at once.
    const AppStrings strings = m_locale->s();
    if (strings.lang() != m_strings.lang() || !m_labelled) {
        m_strings = strings;
        m_sidebar->setStrings(m_strings);
        m_labelled = true;
    }
    m_sidebar->setSelected(m_tab);

    // The hand-over button, only while an offer waits.
    const auto &offer = m_wave->pendingOffer();
    if (offer) {
        m_continueHere->setNearby(offer->nearby);
        m_continueHere->setEnabled(!m_wave->busy() && !m_claiming);
        m_switcher->placeFloating();
        m_continueHere->show();
    } else {
        m_continueHere->hide();
    }
}

void AppShell::continueHere()
{
    if (!m_wave->pendingOffer() || m_wave->busy() || m_claiming)
        return;
    m_claiming = true;
    rebuild();
    fireAndForget([](QPointer<AppShell> self, QPointer<WaveState> wave) -> QCoro::Task<> {
        if (wave)
            co_await wave->continueHere();
        if (!self)
            co_return;
        self->m_claiming = false;
        self->rebuild();
    }(QPointer<AppShell>(this), QPointer<WaveState>(m_wave)));
}

void AppShell::_macosTogglePlayback()
{
    fireAndForget(routeTransport(TransportCommand::toggle, m_player, m_localPlayer));
}

QCoro::Task<> AppShell::_openTonemillStudio()
{
    QPointer<AppShell> self(this);
    if (!m_scope)
        co_return;
    const QString link = m_scope->read<ApiClient>()->base() + QStringLiteral("/studio");
    const bool opened = co_await openExternalUrl(link);
    if (opened || !self)
        co_return;
    Clipboard::setText(link);
    SnackBarHost::showText(m_navigator, m_strings.t(QStringLiteral("about.link_copied")) + QStringLiteral(": ") + link);
}

bool AppShell::handleKey(QWidget *target, QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
        // A space typed into a text field stays text.
        if (isEditableTextField(target))
            return false;
        _macosTogglePlayback();
        return true;
    }
    if (modifiers != Qt::ControlModifier || key->isAutoRepeat())
        return false;
    if (key->key() == Qt::Key_O) {
        selectTab(kLocalTab);
        if (m_scope)
            m_scope->read<LocalLibraryState>()->requestMenu(LocalMenuCommand::openFiles);
        return true;
    }
    if (key->key() == Qt::Key_Comma) {
        selectTab(kProfileTab);
        return true;
    }
    return false;
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    // The shell's keys come before those of the control with the focus,
    // wherever the focus is inside the shell (pushed pages included).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        if ((target == this || isAncestorOf(target)) && handleKey(target, static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        // The shell takes the focus when it is first shown, so its keys work
        // before anything has been clicked.
        m_shownOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}
