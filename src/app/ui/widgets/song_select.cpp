/*
 * Supplies the parts of a multi-select song list: a painted checkbox, two helpers over a set of
 * track ids, and a toolbar whose buttons run callbacks handed in by the caller. The toolbar holds
 * no selection, only the two numbers given at construction, so a changed selection needs a new
 * toolbar. One routine, place(), breaks the items into lines for measuring as well as for
 * positioning, which keeps the reported height and the real layout in step. A language or palette
 * change goes through restyle(), which relabels the buttons and lays them out again.
 */
#include "ui/widgets/song_select.h"

#include "ui/kit/clm_colors.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QAbstractButton>
#include <QPainter>

namespace {
constexpr int kSpacing = 6;
constexpr int kTopGap = 4;
constexpr int kBottomGap = 8;

// The drawn box is 16 px inside a 28 px widget (6 + 16 + 6), so the clickable area reaches past
// the visible square on every side.
class SelectCheckbox : public QAbstractButton {
public:
    explicit SelectCheckbox(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(6, 6, 16, 16);
        const QPainterPath shape = Painting::roundedRect(box, 3);
        if (isChecked()) {
            p.fillPath(shape, ClmColors::accent);
            QPen pen(ClmColors::accentInk, 2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            QPainterPath mark;
            // With the box spanning 6 to 22 on both axes, the tick runs from (9.5, 14) down to
            // (12.8, 18) and up to (18.5, 10).
            mark.moveTo(box.left() + 3.5, box.center().y());
            mark.lineTo(box.left() + 6.8, box.bottom() - 4);
            mark.lineTo(box.right() - 3.5, box.top() + 4);
            p.drawPath(mark);
        } else {
            p.setPen(QPen(ClmColors::border, 2));
            p.drawPath(shape);
        }
    }
};
} // namespace

QAbstractButton *songSelectCheckbox(std::function<void()> onToggle, bool checked, QWidget *parent)
{
    auto *box = new SelectCheckbox(parent);
    box->setObjectName(QStringLiteral("songSelectCheckbox"));
    // The initial state is set before the signal is connected, so building a checked box does not
    // call onToggle and flip the selection.
    box->setChecked(checked);
    QObject::connect(box, &QAbstractButton::toggled, box, [onToggle = std::move(onToggle)](bool) {
        if (onToggle)
            onToggle();
    });
    return box;
}

QList<Track> tracksForIds(const QList<Track> &tracks, const QSet<qint64> &ids)
{
    // An empty set stands for the whole list, so a caller that needs "nothing selected" to mean no
    // tracks must test for it first. Ids that match no track are ignored.
    if (ids.isEmpty())
        return tracks;
    QList<Track> out;
    for (const Track &t : tracks)
        if (ids.contains(t.id))
            out.append(t);
    return out;
}

void toggleSongId(QSet<qint64> &ids, qint64 id)
{
    // QSet::remove() reports whether the id was there, so one call both removes it and tells if it
    // has to be added instead.
    if (!ids.remove(id))
        ids.insert(id);
}

SongSelectToolbar::SongSelectToolbar(AppStrings strings, int selected, int total, Actions actions, QWidget *parent)
    : QWidget(parent), m_strings(std::move(strings)), m_selected(selected), m_total(total)
{
    setObjectName(QStringLiteral("songSelectToolbar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without a selection no items are made, m_count stays null and restyle() is never hooked up.
    // The empty m_items is what the size functions and place() test to report zero.
    if (selected <= 0) {
        setFixedSize(0, 0);
        return;
    }
    auto *count = new PlainLabel(countText(), this);
    count->setObjectName(QStringLiteral("selectionCount"));
    count->setFont(PlayerStyle::font(13, QFont::Bold));
    m_count = count;
    m_items.append(count);

    // Enters each button in three lists: m_buttons for callers, m_items for the layout and
    // m_labels for its text and colour. The text is left unset here, because restyle() looks it up
    // by key.
    auto add = [this](std::optional<Icons::Name> glyph, const QString &key, const QString &name,
                      const std::function<void()> &action, bool accent) {
        auto *button = new ClmButton(this);
        button->setObjectName(name);
        button->setGlyph(glyph);
        button->setGlyphSize(18);
        button->setTextFont(PlayerStyle::font(13, QFont::DemiBold));
        button->setPadding(7);
        // An empty std::function throws when called, so a button without an action is left
        // unconnected.
        if (action)
            QObject::connect(button, &QAbstractButton::clicked, this, action);
        m_buttons.append(button);
        m_items.append(button);
        m_labels.append({button, key, accent});
    };
    add(Icons::Queue, QStringLiteral("discover.play_n"), QStringLiteral("selectionPlay"), actions.play, true);
    add(Icons::Add, QStringLiteral("local.add_to_queue"), QStringLiteral("selectionAddToQueue"), actions.addToQueue, false);
    if (actions.download)
        add(Icons::Download, QStringLiteral("dl.download_selected"), QStringLiteral("selectionDownload"),
            actions.download, false);
    if (actions.remove)
        add(Icons::Delete, QStringLiteral("dl.delete_selected"), QStringLiteral("selectionDelete"), actions.remove,
            false);
    add(std::nullopt, QStringLiteral("local.select_all"), QStringLiteral("selectionSelectAll"), actions.selectAll, false);
    add(std::nullopt, QStringLiteral("local.clear"), QStringLiteral("selectionClear"), actions.clear, false);

    // Has to come after the last add(), since it labels and places only what the lists already
    // hold.
    restyle();
    // The language and palette of the moment, whenever they change.
    Restyle::follow(this, [this]() {
        // Without a current scope the strings passed to the constructor stay in use.
        if (AppScope *scope = AppScope::current())
            m_strings = scope->read<LocaleState>()->s();
        restyle();
    });
}

void SongSelectToolbar::restyle()
{
    PlayerStyle::setInk(m_count, ClmColors::accent);
    for (const Label &label : std::as_const(m_labels)) {
        QString text = m_strings.t(label.key);
        if (label.accent)
            text += QLatin1Char(' ') + QString::number(m_selected);
        label.button->setText(text);
        label.button->setColor(label.accent ? ClmColors::accent : ClmColors::fg);
    }
    // New texts change the preferred sizes, so the parent layout is told. The items are also
    // placed right away, because a toolbar that keeps its size gets no resize event.
    updateGeometry();
    place(width(), true);
}

QString SongSelectToolbar::countText() const
{
    return QString::number(m_selected) + QStringLiteral(" / ") + QString::number(m_total);
}

// Returns the height needed at the given width. With apply false it only measures; with apply true
// it also moves the child widgets.
int SongSelectToolbar::place(int width, bool apply) const
{
    if (m_items.isEmpty())
        return 0;
    // Lines of items, each line centred.
    QList<QList<QWidget *>> lines{{}};
    QList<int> widths{0};
    for (QWidget *item : m_items) {
        const int w = item->sizeHint().width();
        int &line = widths.last();
        // At width 200, items of 60, 80 and 70 give 60, then 60 + 6 + 80 = 146, then 146 + 6 + 70
        // = 222, so the third starts a new line. An item wider than the toolbar still gets a line
        // to itself, as an empty line never wraps.
        if (!lines.last().isEmpty() && line + kSpacing + w > width) {
            lines.append(QList<QWidget *>());
            widths.append(0);
        }
        // Asks for last() again instead of using `line`, which still refers to the previous entry
        // and may dangle once append() has moved the storage.
        widths.last() += (lines.last().isEmpty() ? 0 : kSpacing) + w;
        lines.last().append(item);
    }
    int y = kTopGap;
    for (int i = 0; i < lines.size(); ++i) {
        int lineHeight = 0;
        for (QWidget *item : lines[i])
            lineHeight = qMax(lineHeight, item->sizeHint().height());
        if (apply) {
            // A line wider than the toolbar starts at the left edge rather than at a negative x.
            int x = qMax(0, (width - widths[i]) / 2);
            for (QWidget *item : lines[i]) {
                const QSize hint = item->sizeHint();
                item->setGeometry(x, y + (lineHeight - hint.height()) / 2, hint.width(), hint.height());
                x += hint.width() + kSpacing;
            }
        }
        y += lineHeight + (i + 1 < lines.size() ? kSpacing : 0);
    }
    return y + kBottomGap;
}

int SongSelectToolbar::heightForWidth(int width) const { return m_items.isEmpty() ? 0 : place(width, false); }

QSize SongSelectToolbar::sizeHint() const
{
    if (m_items.isEmpty())
        return {0, 0};
    // Counts one gap more than a single line needs, so at this width all items fit without
    // wrapping.
    int w = 0;
    for (QWidget *item : m_items)
        w += item->sizeHint().width() + kSpacing;
    return {w, place(w, false)};
}

QSize SongSelectToolbar::minimumSizeHint() const
{
    if (m_items.isEmpty())
        return {0, 0};
    // The narrowest useful width is that of the widest item; the height returned with it allows
    // for the wrapping this causes.
    int w = 0;
    for (QWidget *item : m_items)
        w = qMax(w, item->sizeHint().width());
    return {w, place(w, false)};
}

void SongSelectToolbar::resizeEvent(QResizeEvent *)
{
    place(width(), true);
}
