/*
 * Lays out the controls above the local media list and mirrors the library's and the player's
 * state in them. The constructor builds the widgets without their texts; restyle() supplies texts
 * and colours, and sync() the state. Presses leave as signals, so the header changes nothing in
 * the library itself and shows the outcome at the next sync(). The strings and the visible count
 * are kept, so that each of the two methods can rebuild a text that needs both.
 */
#include "ui/local/local_media_header.h"

#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/tween_animation.h"
#include "ui/local/local_scan_bar.h"
#include "ui/local/local_selection_bar.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/tab_page.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Room for a 32 px chip and the row's margins of 2 px above and below.
constexpr int kChipRowHeight = 36;
constexpr int kChipMaxWidth = 280;
const QColor kErrorInk(0xE5, 0x39, 0x35);

ClmButton *makeButton(QWidget *parent, const char *name, Icons::Name glyph)
{
    auto *button = new ClmButton(glyph, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGlyphSize(18);
    button->setTextFont(PlayerStyle::font(13, QFont::DemiBold));
    button->setPadding(10);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The library icon of the empty state, 56 px, accent at 70 %.
class EmptyIcon : public QWidget {
public:
    explicit EmptyIcon(QWidget *parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Icons::paint(p, QRectF(rect()), Icons::Library, Painting::withAlpha(ClmColors::accent, 0.7));
    }
};

// A root folder: the path, elided, and a remove button.
class RootChip : public QWidget {
public:
    RootChip(const QString &path, QWidget *parent) : QWidget(parent)
    {
        setProperty("path", path);
        setFixedHeight(32);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 2, 0);
        row->setSpacing(2);
        label = new PlainLabel(path, this);
        label->setObjectName(QStringLiteral("rootPath"));
        label->setElideMode(Qt::ElideMiddle);
        label->setFont(PlayerStyle::font(12, QFont::Medium));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The size policy ignores the label's own hint, so this minimum sets the width: a path 120
        // px long gets at least 124 px, one of 500 px gets 280 px and is elided in the middle. The
        // font must be set before, because the path is measured with it.
        label->setMinimumWidth(qMin(kChipMaxWidth, label->fontMetrics().horizontalAdvance(path) + 4));
        label->setMaximumWidth(kChipMaxWidth);
        label->setToolTip(path);
        remove = new ClmButton(Icons::Close, this);
        remove->setObjectName(QStringLiteral("removeRoot"));
        remove->setGlyphSize(16);
        remove->setPadding(6);
        remove->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(label);
        row->addWidget(remove);
        restyle();
    }
    void restyle()
    {
        PlayerStyle::setInk(label, ClmColors::fg);
        remove->setColor(ClmColors::mutedInk());
        update();
    }
    PlainLabel *label;
    ClmButton *remove;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ClmColors::border, 1));
        p.setBrush(ClmColors::elevated);
        // Half a pixel in on each side keeps the 1 px outline inside the widget. At a height of 32
        // the shape is 31 high with a radius of 15.5, which gives fully round ends.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};
} // namespace

LocalMediaHeader::LocalMediaHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("localHeader"));
    // Inside the list's viewport labels would take the Text role; these are
    // page texts.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    auto *column = new QVBoxLayout(this);
    // The heading stands where every tab has its heading.
    column->setContentsMargins(TabPage::kMargins.left(), TabPage::kMargins.top(), TabPage::kMargins.right(), 8);
    column->setSpacing(12);

    auto *top = new QHBoxLayout();
    top->setSpacing(12);
    auto *heading = new QVBoxLayout();
    heading->setSpacing(4);
    m_title = new PlainLabel(this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_blurb = new PlainLabel(this);
    m_blurb->setObjectName(QStringLiteral("localBlurb"));
    m_blurb->setWordWrap(true);
    m_blurb->setFont(PlayerStyle::font(13));
    heading->addWidget(m_title);
    heading->addWidget(m_blurb);
    top->addLayout(heading, 1);
    m_nowPlaying = makeButton(this, "nowPlaying", Icons::PlayCircle);
    top->addWidget(m_nowPlaying, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("localButtons"));
    auto *wrap = new FlowLayout(buttons, 8);
    wrap->setContentsMargins(0, 0, 0, 0);
    m_openFiles = makeButton(buttons, "openFiles", Icons::Folder);
    m_openAny = makeButton(buttons, "openAny", Icons::Add);
    m_openUrl = makeButton(buttons, "openUrl", Icons::Public);
    m_addFolder = makeButton(buttons, "addFolder", Icons::FolderOpen);
    m_rescan = makeButton(buttons, "rescan", Icons::Refresh);
    m_playList = makeButton(buttons, "playList", Icons::Queue);
    m_mediaInfo = makeButton(buttons, "mediaInfo", Icons::Equalizer);
    for (ClmButton *b : {m_openFiles, m_openAny, m_openUrl, m_addFolder, m_rescan, m_playList, m_mediaInfo})
        wrap->addWidget(b);
    column->addWidget(buttons);

    auto *filters = new QHBoxLayout();
    filters->setSpacing(0);
    for (const char *name : {"filterAll", "filterAudio", "filterVideo"}) {
        auto *segment = new ClmButton(this);
        segment->setObjectName(QString::fromLatin1(name));
        segment->setTextFont(PlayerStyle::font(13, QFont::DemiBold));
        segment->setPadding(10);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setCheckable(true);
        // The size before the segment is added is its index, so the three segments stand for
        // filter values 0, 1 and 2. sync(), restyleChips() and the label keys in restyle() rely on
        // the same order.
        const auto filter = LocalMediaFilter(m_filters.size());
        connect(segment, &QAbstractButton::clicked, this, [this, filter]() {
            // A segment stays chosen: a second press changes nothing.
            m_filters[int(filter)]->setChecked(m_filter == filter || m_filters[int(filter)]->isChecked());
            // Goes out on a second press as well. After a press on another segment the old one
            // stays checked until sync() sets them all from the library's filter.
            Q_EMIT filterChosen(filter);
        });
        m_filters << segment;
        filters->addWidget(segment);
    }
    filters->addStretch(1);
    column->addLayout(filters);

    m_scan = new LocalScanBar(this);
    column->addWidget(m_scan);
    m_error = new PlainLabel(this);
    m_error->setObjectName(QStringLiteral("scanError"));
    m_error->setWordWrap(true);
    m_error->setFont(PlayerStyle::font(12));
    column->addWidget(m_error);

    m_chipRow = new QWidget(this);
    m_chipRow->setObjectName(QStringLiteral("rootChips"));
    m_chipRow->setFixedHeight(kChipRowHeight);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 2, 0, 2);
    m_chipLayout->setSpacing(8);
    // This stretch keeps the chips to the left and must stay the last item, because syncChips()
    // inserts in front of it.
    m_chipLayout->addStretch(1);
    m_chipRow->hide();
    column->addWidget(m_chipRow);

    m_line = new QWidget(this);
    m_line->setObjectName(QStringLiteral("countOrSelection"));
    auto *stack = new QGridLayout(m_line);
    stack->setContentsMargins(0, 0, 0, 0);
    m_count = new PlainLabel(m_line);
    m_count->setObjectName(QStringLiteral("countLine"));
    m_count->setFont(PlayerStyle::font(12));
    m_selection = new LocalSelectionBar(m_line);
    // Both widgets share one cell, so they lie on top of each other and can cross-fade without
    // moving what is below them sideways or down a row.
    stack->addWidget(m_count, 0, 0);
    stack->addWidget(m_selection, 0, 0);
    // The opacity effects are switched on only for a fade. An enabled effect makes its widget
    // paint through an offscreen image, which is not needed while the line stands still.
    m_countFade = new QGraphicsOpacityEffect(m_count);
    m_countFade->setEnabled(false);
    m_count->setGraphicsEffect(m_countFade);
    m_selectionFade = new QGraphicsOpacityEffect(m_selection);
    m_selectionFade->setEnabled(false);
    m_selection->setGraphicsEffect(m_selectionFade);
    m_selection->hide();
    m_fade = new TweenAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->ticker()->setView(this);
    connect(m_fade, &TweenAnimation::valueChanged, this, [this](double t) {
        // t runs from 0 (count line) to 1 (selection bar).
        m_countFade->setOpacity(1 - t);
        m_selectionFade->setOpacity(t);
    });
    // The widget that faded out is hidden only now, since both must be visible during the fade.
    // The choice follows m_selectionShown, which showSelection() sets before it starts the tween.
    connect(m_fade, &TweenAnimation::finished, this, [this]() {
        m_count->setVisible(!m_selectionShown);
        m_selection->setVisible(m_selectionShown);
        m_countFade->setEnabled(false);
        m_selectionFade->setEnabled(false);
    });
    column->addWidget(m_line);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyLocal"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(12);
    empty->addStretch(1);
    m_emptyIcon = new EmptyIcon(m_empty);
    empty->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    // The texts take the column's width up to 420 and wrap inside it, so
    // their wrapped height is what the layout gives them.
    auto *texts = new QWidget(m_empty);
    texts->setMaximumWidth(420);
    auto *textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(12);
    m_emptyTitle = new PlainLabel(texts);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    textColumn->addWidget(m_emptyTitle);
    m_emptyHelp = new PlainLabel(texts);
    m_emptyHelp->setObjectName(QStringLiteral("emptyHelp"));
    m_emptyHelp->setAlignment(Qt::AlignCenter);
    m_emptyHelp->setWordWrap(true);
    m_emptyHelp->setFont(PlayerStyle::font(14));
    textColumn->addWidget(m_emptyHelp);
    auto *centred = new QHBoxLayout();
    centred->addStretch(1);
    // The large stretch gives the texts nearly all the width until they reach their maximum of
    // 420; what is left then goes to the two sides equally and centres them.
    centred->addWidget(texts, 100);
    centred->addStretch(1);
    empty->addLayout(centred);
    empty->addStretch(1);
    column->addWidget(m_empty);

    connect(m_nowPlaying, &QAbstractButton::clicked, this, &LocalMediaHeader::nowPlaying);
    connect(m_openFiles, &QAbstractButton::clicked, this, &LocalMediaHeader::openFiles);
    connect(m_openAny, &QAbstractButton::clicked, this, &LocalMediaHeader::openAny);
    connect(m_openUrl, &QAbstractButton::clicked, this, &LocalMediaHeader::openUrl);
    connect(m_addFolder, &QAbstractButton::clicked, this, &LocalMediaHeader::addFolder);
    connect(m_rescan, &QAbstractButton::clicked, this, &LocalMediaHeader::rescan);
    connect(m_playList, &QAbstractButton::clicked, this, &LocalMediaHeader::playList);
    connect(m_mediaInfo, &QAbstractButton::clicked, this, &LocalMediaHeader::mediaInfo);
}

// The wrapping buttons and texts make the height depend on the width, so the layout is asked for
// it. If it has no such height, the height of its plain size hint is used.
int LocalMediaHeader::heightForWidth(int width) const
{
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
    return h >= 0 ? h : layout()->totalSizeHint().height();
}

QSize LocalMediaHeader::sizeHint() const { return QSize(600, heightForWidth(600)); }

// Sets the least height of the empty state. The stretches above and below its icon and texts share
// the spare room, so they stay centred in it.
void LocalMediaHeader::setEmptyHeight(int pixels)
{
    if (m_empty->minimumHeight() != pixels)
        m_empty->setMinimumHeight(pixels);
}

// Brings the widgets in line with the library and the player, and can be repeated with the same
// state. visibleCount comes from the caller; it decides whether the list can be played, what the
// count line says and whether the empty state shows.
void LocalMediaHeader::sync(const LocalLibraryState &library, const LocalPlayerState &player, int visibleCount)
{
    const bool hasCurrent = player.current().has_value();
    m_nowPlaying->setVisible(hasCurrent);
    m_mediaInfo->setVisible(hasCurrent);
    // Relabelled only when scanning starts or ends, so progress reports during a scan do not lay
    // the button out again.
    if (m_scanning != library.scanning()) {
        m_scanning = library.scanning();
        relabelRescan();
    }
    m_rescan->setEnabled(!m_scanning);
    m_playList->setEnabled(visibleCount > 0);

    m_filter = library.filter();
    // setChecked() does not emit clicked, so this does not send filterChosen back out.
    for (int i = 0; i < m_filters.size(); ++i)
        m_filters[i]->setChecked(i == int(m_filter));
    restyleChips();

    m_scan->setVisible(m_scanning);
    m_scan->setProgress(library.scanProgress());
    const QString error = library.scanError().value_or(QString());
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    syncChips(library.roots());

    m_visible = visibleCount;
    m_count->setText(QString::number(visibleCount) + QLatin1Char(' ') + m_strings.t(QStringLiteral("local.items_hint")));
    m_selection->setCount(int(library.selection().size()));
    showSelection(library.hasSelection());
    m_empty->setVisible(visibleCount == 0);
}

void LocalMediaHeader::relabelRescan()
{
    m_rescan->setText(m_strings.t(m_scanning ? QStringLiteral("local.scanning") : QStringLiteral("local.rescan")));
    m_rescan->setGlyph(m_scanning ? Icons::Timer : Icons::Refresh);
    m_rescan->updateGeometry();
}

// Rebuilds all the chips when the list of folders differs in content or order, and otherwise
// leaves them alone.
void LocalMediaHeader::syncChips(const QStringList &roots)
{
    if (roots == m_roots)
        return;
    m_roots = roots;
    // Deletion has to wait for the event loop: a press on a chip's remove button can lead through
    // removeRoot back to here, while that button is still handling its click.
    for (QWidget *chip : std::as_const(m_chips))
        chip->deleteLater();
    m_chips.clear();
    for (const QString &path : roots) {
        auto *chip = new RootChip(path, m_chipRow);
        connect(chip->remove, &QAbstractButton::clicked, this, [this, path]() { Q_EMIT removeRoot(path); });
        // count() - 1 is the place of the closing stretch: with only the stretch in the row the
        // first chip goes in at 0 and the next at 1, so the order of the folders is kept.
        m_chipLayout->insertWidget(m_chipLayout->count() - 1, chip);
        m_chips << chip;
    }
    m_chipRow->setVisible(!roots.isEmpty());
}

// Starts the cross-fade between the count line and the selection bar. A call with the state
// already shown returns early, so repeated sync() calls do not restart it.
void LocalMediaHeader::showSelection(bool on)
{
    if (on == m_selectionShown)
        return;
    m_selectionShown = on;
    m_count->show();
    m_selection->show();
    m_countFade->setEnabled(true);
    m_selectionFade->setEnabled(true);
    // A fade that is turned round midway goes on from where it is: if the selection is cleared at
    // 0.4, it runs from 0.4 back to 0 and does not jump to 1 first. A fade from rest starts at the
    // opposite end.
    const double from = m_fade->isRunning() ? m_fade->value() : (on ? 0.0 : 1.0);
    m_fade->start(from, on ? 1.0 : 0.0);
}

// Colours the filter segments, not the folder chips. The look follows m_filter and not the checked
// state, so a pressed segment gets its tick and tint once sync() has taken over the library's
// filter.
void LocalMediaHeader::restyleChips()
{
    for (int i = 0; i < m_filters.size(); ++i) {
        ClmButton *segment = m_filters[i];
        const bool chosen = i == int(m_filter);
        segment->setFill(chosen ? Painting::withAlpha(ClmColors::accent, 0.18) : ClmColors::elevated);
        segment->setColor(chosen ? ClmColors::accent : ClmColors::fg);
        segment->setGlyph(chosen ? std::optional<Icons::Name>(Icons::Check) : std::nullopt);
        segment->setGlyphSize(16);
    }
}

// Sets the texts and colours anew for a language or theme. The strings are stored first because
// relabelRescan() reads m_strings and not the argument.
void LocalMediaHeader::restyle(const AppStrings &s)
{
    m_strings = s;
    const QString title = s.t(QStringLiteral("local.title"));
    m_title->setText(title);
    m_title->setFont(Fonts::display(TabPage::kTitleSize, title));
    PlayerStyle::setInk(m_title, ClmColors::fg);
    m_blurb->setText(s.t(QStringLiteral("local.blurb")));
    PlayerStyle::setInk(m_blurb, ClmColors::mutedInk());

    m_nowPlaying->setText(s.t(QStringLiteral("local.now_playing")));
    m_nowPlaying->setFill(Painting::withAlpha(ClmColors::accent, 0.16));
    m_nowPlaying->setColor(ClmColors::accent);
    // The rescan button is left out because its text depends on whether a scan is running.
    const QList<QPair<ClmButton *, const char *>> labels{
        {m_openFiles, "local.open_files"}, {m_openAny, "local.open_any"},     {m_openUrl, "local.open_url"},
        {m_addFolder, "local.add_folder"}, {m_playList, "local.play_list"}, {m_mediaInfo, "local.media_info"},
    };
    for (const auto &[button, key] : labels) {
        button->setText(s.t(QString::fromLatin1(key)));
        button->setFill(ClmColors::elevated);
        button->setColor(ClmColors::fg);
        button->updateGeometry();
    }
    // Must come after the loop, which has just given this button the plain colours too.
    m_openFiles->setFill(ClmColors::accent);
    m_openFiles->setColor(ClmColors::onAccent());
    m_rescan->setFill(ClmColors::elevated);
    m_rescan->setColor(ClmColors::fg);
    relabelRescan();
    const QStringList filterKeys{QStringLiteral("local.filter_all"), QStringLiteral("local.filter_audio"), QStringLiteral("local.filter_video")};
    for (int i = 0; i < m_filters.size(); ++i) {
        m_filters[i]->setText(s.t(filterKeys[i]));
        m_filters[i]->updateGeometry();
    }
    restyleChips();
    PlayerStyle::setInk(m_error, kErrorInk);
    // The cast holds because syncChips() puts nothing but RootChip objects into m_chips.
    for (QWidget *chip : std::as_const(m_chips))
        static_cast<RootChip *>(chip)->restyle();
    m_count->setText(QString::number(m_visible) + QLatin1Char(' ') + s.t(QStringLiteral("local.items_hint")));
    PlayerStyle::setInk(m_count, ClmColors::mutedInk());
    m_selection->restyle(s);

    const QString empty = s.t(QStringLiteral("local.empty"));
    m_emptyTitle->setText(empty);
    m_emptyTitle->setFont(PlayerStyle::display(20, empty));
    PlayerStyle::setInk(m_emptyTitle, ClmColors::fg);
    m_emptyHelp->setText(s.t(QStringLiteral("local.empty_help")));
    PlayerStyle::setInk(m_emptyHelp, ClmColors::mutedInk());
    // The icon reads the accent colour while painting, so a repaint is enough to recolour it.
    m_emptyIcon->update();
    update();
}
