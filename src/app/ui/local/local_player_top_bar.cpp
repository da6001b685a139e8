/*
 * Builds the strip above the local player and turns clicks into signals, leaving the action to
 * whoever listens. State comes in through setItem, setSwitches and relabel, which write straight
 * into the widgets, so the bar keeps no copy of the item or the settings. Menu entries are known
 * by a short string: addEntry stores it as the action's data, action finds it again, and
 * menuChosen sends it out with the checked state. Four entries are created without text and stay
 * blank until relabel runs.
 */
#include "ui/local/local_player_top_bar.h"

#include "l10n/app_strings.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/local/local_player_format.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

using namespace LocalPlayerFormat;

namespace {
// The caller or relabel sets the text later. The value also forms the object name, so "info"
// becomes "menu-info".
QAction *addEntry(QMenu *menu, const QString &value, bool checkable = false)
{
    QAction *a = menu->addAction(QString());
    a->setData(value);
    a->setObjectName(QStringLiteral("menu-") + value);
    a->setCheckable(checkable);
    return a;
}
} // namespace

LocalPlayerTopBar::LocalPlayerTopBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("localPlayerTopBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);

    m_back = new ClmButton(Icons::ChevronDown, this);
    m_back->setObjectName(QStringLiteral("localPlayerBack"));
    m_back->setColor(Qt::white);
    m_back->setGlyphSize(28);
    row->addWidget(m_back);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    m_brand = new PlainLabel(QStringLiteral("Calimora"), this);
    QFont brand = Fonts::display(15);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_brand->setFont(brand);
    PlayerStyle::setInk(m_brand, kGold);
    m_kind = new PlainLabel(this);
    m_kind->setObjectName(QStringLiteral("localPlayerKind"));
    m_kind->setFont(PlayerStyle::font(12));
    PlayerStyle::setInk(m_kind, Painting::withAlpha(Qt::white, 0.55));
    texts->addWidget(m_brand);
    texts->addWidget(m_kind);
    row->addLayout(texts);
    row->addStretch(1);

    m_queue = new ClmButton(Icons::Queue, this);
    m_queue->setObjectName(QStringLiteral("localPlayerQueue"));
    m_queue->setToolTip(QStringLiteral("Play list"));
    m_queue->setBadgeColors(kGold, kInk);
    row->addWidget(m_queue);

    m_menuButton = new ClmButton(Icons::MoreHorizontal, this);
    m_menuButton->setObjectName(QStringLiteral("localPlayerMenu"));
    m_menuButton->setColor(Qt::white);
    row->addWidget(m_menuButton);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("localPlayerMenuList"));
    // HexArgb keeps the alpha in the colour string; a plain name() drops it, and the border and
    // selection would be solid gold.
    m_menu->setStyleSheet(QStringLiteral("QMenu{background:%1;color:white;border:1px solid %2;}"
                                         "QMenu::item:selected{background:%3;}")
                              .arg(kDialog.name(), Painting::withAlpha(kGold, 0.2).name(QColor::HexArgb),
                                   Painting::withAlpha(kGold, 0.18).name(QColor::HexArgb)));
    addEntry(m_menu, QStringLiteral("info"));
    addEntry(m_menu, QStringLiteral("lyrics"));
    addEntry(m_menu, QStringLiteral("subs"));
    addEntry(m_menu, QStringLiteral("clear_subs"));
    m_menu->addSeparator();
    addEntry(m_menu, QStringLiteral("gapless"), true)->setText(QStringLiteral("Gapless playback"));
    addEntry(m_menu, QStringLiteral("hwdec"), true)->setText(QStringLiteral("Hardware decoding"));
    addEntry(m_menu, QStringLiteral("fullscreen"))->setText(QStringLiteral("Full screen"));
    // A checkable action has already flipped when triggered fires, so isChecked is the state the
    // user asked for. For the plain entries it is false.
    connect(m_menu, &QMenu::triggered, this,
            [this](QAction *a) { Q_EMIT menuChosen(a->data().toString(), a->isChecked()); });

    connect(m_back, &QAbstractButton::clicked, this, &LocalPlayerTopBar::back);
    connect(m_queue, &QAbstractButton::clicked, this, &LocalPlayerTopBar::toggleDrawer);
    connect(m_menuButton, &QAbstractButton::clicked, this, [this]() {
        // The x offset lines up the right edges: a button 40 wide and a menu 200 wide give 40 -
        // 200 = -160, so the menu extends to the left, below the button.
        m_menu->popup(m_menuButton->mapToGlobal(
            QPoint(m_menuButton->width() - m_menu->sizeHint().width(), m_menuButton->height())));
    });
}

QAction *LocalPlayerTopBar::action(const QString &value) const
{
    // The separator has no data and reads as an empty string, so it matches no named entry. An
    // unknown value gives null; setSwitches and relabel use the result unchecked, so their strings
    // must be ones passed to addEntry.
    for (QAction *a : m_menu->actions())
        if (a->data().toString() == value)
            return a;
    return nullptr;
}

void LocalPlayerTopBar::setItem(bool isVideo, int queueLength, bool drawerWanted)
{
    m_kind->setText(isVideo ? QStringLiteral("Local · Video") : QStringLiteral("Local · Audio"));
    // An empty queue takes the badge away instead of showing 0.
    m_queue->setBadge(queueLength > 0 ? std::optional<int>(queueLength) : std::nullopt);
    // Filled while the drawer is wanted, outlined (dimmer) otherwise.
    m_queue->setColor(drawerWanted ? kGold : Painting::withAlpha(Qt::white, 0.7));
    m_queue->setFill(drawerWanted ? Painting::withAlpha(kGold, 0.14) : QColor());
}

void LocalPlayerTopBar::setSwitches(bool gapless, bool hardwareDecode)
{
    // setChecked does not raise triggered, so settings copied in here do not come back out as
    // menuChosen.
    action(QStringLiteral("gapless"))->setChecked(gapless);
    action(QStringLiteral("hwdec"))->setChecked(hardwareDecode);
}

void LocalPlayerTopBar::relabel(const AppStrings &s)
{
    action(QStringLiteral("info"))->setText(s.t(QStringLiteral("player.media_info")));
    action(QStringLiteral("lyrics"))->setText(s.t(QStringLiteral("player.lyrics_fetch")));
    action(QStringLiteral("subs"))->setText(s.t(QStringLiteral("player.subs_download")));
    action(QStringLiteral("clear_subs"))->setText(s.t(QStringLiteral("player.subs_clear")));
}
