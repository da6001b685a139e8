/*
 * Builds the whole widget tree once and afterwards changes only texts and picker contents. The
 * constructor takes the number of rows of each section from an empty report, and refresh() later
 * pairs report rows with labels purely by position. Player, locale and style changes all end in
 * refresh(). A picker's choice goes the other way, to the player, which is looked up again at that
 * moment. Copying builds a fresh report from the player instead of reading the labels. The first
 * refresh() uses the header's widgets without null checks, so everything must be built before it
 * runs.
 */
#include "ui/local/media_info_sheet_view.h"

#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/local/local_player_format.h"
#include "ui/local/media_info_report.h"
#include "ui/local/media_track_picker.h"
#include "ui/widgets/player_style.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {
using LocalPlayerFormat::kGold;
const QColor kBox(0x15, 0x15, 0x1A);
// Used both as the grid's minimum column width and as the fixed width of each label, so the values
// line up from one box to the next although every box has its own grid.
constexpr int kLabelColumn = 140;

QColor white(double alpha) { return Painting::withAlpha(QColor(Qt::white), alpha); }

// Returns a label without text: buildHeader() fills in the product word, refresh() the others.
QLabel *fixedLabel(QWidget *parent, const QFont &font, const QColor &colour)
{
    auto *label = new PlainLabel(parent);
    label->setFont(font);
    PlayerStyle::setInk(label, colour);
    return label;
}

// The grab handle: a pill 40 × 4 in white at 24 %.
class Handle : public QWidget {
public:
    // Only the height is fixed. The layout stretches the width, and paintEvent() centres the pill
    // in it.
    explicit Handle(QWidget *parent) : QWidget(parent) { setFixedHeight(4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.24));
        // In a widget 400 wide the pill runs from 180 to 220. The radius of 2 is half its height,
        // which makes the ends fully round.
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 0, 40, 4), 2, 2);
    }
};

// A round header button with a painted icon: a soft fill under the pointer
// and a gold ring while it has the keyboard focus.
class HeaderButton : public QAbstractButton {
public:
    using Glyph = std::function<void(QPainter &, const QRectF &, const QColor &)>;

    HeaderButton(Glyph glyph, QWidget *parent) : QAbstractButton(parent), m_glyph(std::move(glyph))
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves. Without it the fill,
        // which depends on underMouse(), could stay stale.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 3 leaves room for the focus ring: the circle spans 3 to 33 of the 36
        // pixels, the ring's path 2 to 34, and its pen of width 2 reaches 1 to 35, still inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(Qt::NoPen);
        // isDown() is tested as well because the space bar can press the button while the pointer
        // is elsewhere.
        if (underMouse() || isDown()) {
            p.setBrush(white(isDown() ? 0.16 : 0.10));
            p.drawEllipse(r);
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(kGold, 2));
            p.drawEllipse(r.adjusted(-1, -1, 1, 1));
        }
        // Painted last, so that the icon lies over the fill. Its box is 20 by 20 in the centre,
        // from 8 to 28.
        m_glyph(p, QRectF(r.center().x() - 10, r.center().y() - 10, 20, 20), Qt::white);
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

private:
    Glyph m_glyph;
};

// Two overlapping sheets of paper.
void paintCopyGlyph(QPainter &p, const QRectF &r, const QColor &colour)
{
    // The pen and brush changes are undone at the end, so the caller's painter comes back as it
    // was.
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1.8));
    // Positions and sizes are fractions of the width, so the icon scales. At 20 wide both sheets
    // are 10.4 by 12.4, and the front one sits 4 to the right and 4.4 lower.
    const qreal s = r.width();
    p.drawRoundedRect(QRectF(r.left() + s * 0.15, r.top() + s * 0.08, s * 0.52, s * 0.62), 2, 2);
    // The front sheet is filled and drawn second, so it covers the corner of the outlined one
    // behind it.
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    QRectF front(r.left() + s * 0.35, r.top() + s * 0.30, s * 0.52, s * 0.62);
    p.drawRoundedRect(front, 2, 2);
    p.restore();
}

// A report section: a dark box, corner radius 14, a thin gold border at 20 %.
class SectionBox : public QWidget {
public:
    explicit SectionBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Painting::withAlpha(kGold, 0.20), 1));
        p.setBrush(kBox);
        // The half-pixel inset puts the border of width 1 on whole pixels and keeps it from being
        // clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};
} // namespace

MediaInfoSheetView::MediaInfoSheetView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mediaInfoSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);

    auto *handle = new Handle(this);
    layout->addWidget(handle);
    buildHeader(layout);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("mediaInfoScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so long texts wrap to it. This matters because the
    // horizontal scroll bar is switched off and could not reveal anything wider.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Keeps the scroll area itself out of the tab order set below.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto *column = new QWidget(m_scroll);
    column->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(20, 8, 20, 24);
    rows->setSpacing(14);

    // Called without an item just to learn the shape: only the number of sections and their row
    // counts are used, not the texts. A later report with more rows than this one would have the
    // extra rows left out by refresh().
    const QList<MediaInfoSection> shape = MediaInfoReport::sections(std::nullopt, LocalMediaInfo::empty());
    for (const MediaInfoSection &section : shape)
        rows->addWidget(buildSection(column, int(section.rows.size())));

    m_tracksHeading = fixedLabel(column, Fonts::display(15), kGold);
    m_tracksHeading->setObjectName(QStringLiteral("mediaInfoTracksHeading"));
    rows->addSpacing(4);
    rows->addWidget(m_tracksHeading);

    const QStringList names{QStringLiteral("mediaInfoVideoTrack"), QStringLiteral("mediaInfoAudioTrack"),
                            QStringLiteral("mediaInfoSubtitleTrack")};
    const QStringList labels{QStringLiteral("Video track"), QStringLiteral("Audio track"), QStringLiteral("Subtitle track")};
    // The index carries the meaning: 0 is video, 1 audio, 2 subtitle. The same order is used by
    // the lists in refresh() and by the picker accessors in the header, so all of them must change
    // together.
    for (int i = 0; i < 3; ++i) {
        auto *picker = new MediaTrackPicker(labels.at(i), column);
        picker->setObjectName(names.at(i));
        rows->addWidget(picker);
        m_pickers.append(picker);
        connect(picker, &MediaTrackPicker::chosen, this, [i](const LocalMediaTrack &track) {
            LocalPlayerState *player = AppScope::current()->read<LocalPlayerState>();
            // A switch that fails in the engine surfaces through the player.
            QCoro::Task<> task = i == 0   ? player->selectVideoTrack(track)
                                 : i == 1 ? player->selectAudioTrack(track)
                                          : player->selectSubtitleTrack(track);
            // A slot cannot await, so the task is handed over and the slot returns at once.
            fireAndForget(std::move(task));
        });
    }

    m_footer = new PlainLabel(column);
    m_footer->setObjectName(QStringLiteral("mediaInfoFooter"));
    m_footer->setWordWrap(true);
    m_footer->setFont(Fonts::font(Fonts::poppins(), 11));
    PlayerStyle::setInk(m_footer, white(0.45));
    m_footer->setText(MediaInfoReport::footerNote());
    rows->addSpacing(4);
    rows->addWidget(m_footer);
    // Takes up the spare height when the viewport is taller than the content, so the sections are
    // not pulled apart.
    rows->addStretch(1);

    // Qt needs the column's layout to be in place before this call. The scroll area owns the
    // column from here on.
    m_scroll->setWidget(column);
    layout->addWidget(m_scroll, 1);

    // Tab order: the header's buttons, then the pickers.
    setTabOrder(m_copy, m_close);
    // Each call puts its second widget directly after its first, so the pairs have to run from
    // front to back.
    setTabOrder(m_close, m_pickers.at(0));
    setTabOrder(m_pickers.at(0), m_pickers.at(1));
    setTabOrder(m_pickers.at(1), m_pickers.at(2));

    AppScope *scope = AppScope::current();
    scope->watch<LocalPlayerState>(this, [this]() { refresh(); });
    scope->watch<LocaleState>(this, [this]() { refresh(); });
    Restyle::follow(this, [this]() { refresh(); });
    // Fills the labels that were created empty, so it has to follow all the building above.
    refresh();
}

// Appends the header to the layout, so its place in the constructor decides its place on screen:
// under the handle and above the scroll area. The title and the buttons' tool tips depend on the
// language and are left to refresh().
void MediaInfoSheetView::buildHeader(QVBoxLayout *layout)
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(10);

    auto *brand = fixedLabel(header, Fonts::display(16), kGold);
    brand->setText(QStringLiteral("Calimora"));
    row->addWidget(brand, 0, Qt::AlignVCenter);
    m_title = fixedLabel(header, Fonts::display(18), Qt::white);
    m_title->setObjectName(QStringLiteral("mediaInfoTitle"));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_copy = new HeaderButton(paintCopyGlyph, header);
    m_copy->setObjectName(QStringLiteral("mediaInfoCopy"));
    connect(m_copy, &QAbstractButton::clicked, this, [this]() { copyReport(); });
    row->addWidget(m_copy);

    m_close = new HeaderButton([](QPainter &p, const QRectF &r, const QColor &c) { Icons::paint(p, r, Icons::Close, c); }, header);
    m_close->setObjectName(QStringLiteral("mediaInfoClose"));
    connect(m_close, &QAbstractButton::clicked, this, [this]() {
        // When the view is not inside a sheet there is nothing to close, and the click does
        // nothing.
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close();
    });
    row->addWidget(m_close);
    layout->addWidget(header);
}

// Creates the empty labels of one section and appends them to m_sections. The order of the calls
// therefore fixes the section index, which must match the order of the report.
QWidget *MediaInfoSheetView::buildSection(QWidget *parent, int rows)
{
    auto *box = new SectionBox(parent);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, kLabelColumn);
    grid->setColumnStretch(1, 1);

    SectionLabels section;
    section.title = fixedLabel(box, Fonts::display(15), kGold);
    // The title takes grid row 0 across both columns, so report row i lands in grid row i + 1.
    grid->addWidget(section.title, 0, 0, 1, 2);
    grid->setRowMinimumHeight(0, 26);
    const QFont font = Fonts::font(Fonts::poppins(), 12);
    for (int i = 0; i < rows; ++i) {
        QLabel *label = fixedLabel(box, font, white(0.50));
        label->setFixedWidth(kLabelColumn);
        label->setWordWrap(true);
        grid->addWidget(label, i + 1, 0, Qt::AlignTop);

        auto *value = new PlainLabel(box);
        value->setFont(font);
        PlayerStyle::setInk(value, Qt::white);
        value->setWordWrap(true);
        // Selecting by mouse gives the label focus on click only, so the values do not become
        // stops for the Tab key.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setCursor(Qt::IBeamCursor);
        // The text's own width is ignored, so a long value without spaces cannot push the column
        // wider than the sheet. The value takes what is left beside the label, and at least 40.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value->setMinimumWidth(40);
        grid->addWidget(value, i + 1, 1, Qt::AlignTop);
        // Both lists grow together: labels and values with the same index belong to one row, which
        // refresh() and valueLabel() rely on.
        section.labels.append(label);
        section.values.append(value);
    }
    m_sections.append(section);
    return box;
}

void MediaInfoSheetView::refresh()
{
    AppScope *scope = AppScope::current();
    if (!scope)
        return;
    const AppStrings s = scope->read<LocaleState>()->s();
    LocalPlayerState *player = scope->read<LocalPlayerState>();

    m_title->setText(s.t(QStringLiteral("player.media_info")));
    m_copy->setToolTip(s.t(QStringLiteral("info.copy")));
    m_copy->setAccessibleName(s.t(QStringLiteral("info.copy")));
    m_close->setToolTip(s.t(QStringLiteral("common.close")));
    m_close->setAccessibleName(s.t(QStringLiteral("common.close")));
    m_tracksHeading->setText(s.t(QStringLiteral("info.tracks")));

    const QList<MediaInfoSection> report = MediaInfoReport::sections(player->current(), player->mediaInfo());
    // Both loops stop at the shorter side, so a section or row without a label is skipped instead
    // of read out of range.
    for (int i = 0; i < report.size() && i < m_sections.size(); ++i) {
        const SectionLabels &shown = m_sections.at(i);
        shown.title->setText(s.t(report.at(i).key));
        for (int r = 0; r < report.at(i).rows.size() && r < shown.values.size(); ++r) {
            const MediaInfoRow &row = report.at(i).rows.at(r);
            if (shown.labels.at(r)->text() != row.label)
                shown.labels.at(r)->setText(row.label);
            // An unchanged value keeps the user's selection in it.
            if (shown.values.at(r)->text() != row.value)
                shown.values.at(r)->setText(row.value);
        }
    }

    const LocalMediaTracks &tracks = player->tracks();
    const LocalMediaTrackSelection &selection = player->track();
    const QList<QList<LocalMediaTrack>> lists{tracks.video, tracks.audio, tracks.subtitle};
    const QList<LocalMediaTrack> selected{selection.video, selection.audio, selection.subtitle};
    for (int i = 0; i < m_pickers.size(); ++i) {
        const QList<LocalMediaTrack> offered = MediaInfoReport::offeredTracks(lists.at(i));
        // The index is counted in the filtered list. With "auto", "no" and track 1 in the player's
        // list and track 1 selected, it is 1, not 2. With "auto" selected it falls back to 0, and
        // with nothing offered it is -1.
        m_pickers.at(i)->setTracks(offered, MediaInfoReport::shownIndex(selected.at(i), offered));
    }
}

QString MediaInfoSheetView::reportText() const
{
    LocalPlayerState *player = AppScope::current()->read<LocalPlayerState>();
    return MediaInfoReport::copyText(MediaInfoReport::sections(player->current(), player->mediaInfo()));
}

void MediaInfoSheetView::copyReport()
{
    // Turns null if the view is destroyed while the clipboard is being set, and no member may be
    // touched after that.
    const QPointer<MediaInfoSheetView> self(this);
    Clipboard::setText(reportText());
    if (!self)
        return;
    BottomSheet *sheet = BottomSheet::of(this);
    // The text is already on the clipboard here. Only the note is dropped when the sheet has
    // closed.
    if (!sheet || !sheet->isOpen())
        return;
    SnackBarHost::showText(this, AppScope::current()->read<LocaleState>()->s().t(QStringLiteral("info.copied")));
}

// Gives the title as last written by refresh(), so in the language of that moment, or an empty
// string for an index out of range.
QString MediaInfoSheetView::sectionTitle(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections.at(section).title->text() : QString();
}

QLabel *MediaInfoSheetView::valueLabel(int section, const QString &label) const
{
    if (section < 0 || section >= m_sections.size())
        return nullptr;
    const SectionLabels &shown = m_sections.at(section);
    // Compares the text on screen exactly, and the first match wins if two rows share a label.
    for (int i = 0; i < shown.labels.size(); ++i)
        if (shown.labels.at(i)->text() == label)
            return shown.values.at(i);
    return nullptr;
}
