/*
 * A combo box that paints its own closed field, with a small label above the current entry, and
 * keeps Qt's list as its menu. Rows and the stored tracks run in parallel, so a row index is also
 * a track index. Setting tracks from outside is silent; only a pick by the user is reported, as
 * the track itself.
 */
#include "ui/local/media_track_picker.h"

#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/local/local_player_format.h"
#include "ui/local/media_info_report.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>

namespace {
using LocalPlayerFormat::kGold;
constexpr int kHeight = 56;
constexpr qreal kRadius = 10;
} // namespace

MediaTrackPicker::MediaTrackPicker(const QString &label, QWidget *parent) : QComboBox(parent), m_label(label)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which the lighter fill in paintEvent()
    // depends on.
    setAttribute(Qt::WA_Hover);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    setFont(Fonts::font(Fonts::poppins(), 13));

    QAbstractItemView *list = view();
    list->setTextElideMode(Qt::ElideRight);
    // The menu keeps the field's dark fill whatever the palette.
    list->setStyleSheet(QStringLiteral("QAbstractItemView { background: %1; color: white; border: 1px solid rgba(255,255,255,51);"
                                       " border-radius: 8px; padding: 4px; outline: 0;"
                                       " selection-background-color: rgba(245,197,24,56); selection-color: white; }")
                            .arg(fill().name()));

    // activated fires for user picks only, also when the current row is picked again;
    // currentIndexChanged would report changes made by code as well.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_tracks.size())
            Q_EMIT chosen(m_tracks.at(index));
    });
}

// Shared by the field and the menu's style sheet, where name() turns it into #1c1c22.
const QColor &MediaTrackPicker::fill()
{
    static const QColor colour(0x1C, 0x1C, 0x22);
    return colour;
}

void MediaTrackPicker::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    update();
}

// Replaces the tracks and selects row shown; -1 selects none. With the same ids in the same order,
// changed texts are edited in place, which keeps the rows and the selection. Any other difference
// in ids rebuilds the list.
void MediaTrackPicker::setTracks(const QList<LocalMediaTrack> &tracks, int shown)
{
    // Holds back this widget's signals during the refresh. The model is a separate object and
    // still informs the menu.
    const QSignalBlocker block(this);
    bool changed = false;
    // Equal sizes are required first, which keeps at(i) within both lists.
    bool sameIds = tracks.size() == m_tracks.size();
    for (int i = 0; sameIds && i < tracks.size(); ++i)
        sameIds = tracks.at(i).id == m_tracks.at(i).id;
    if (tracks != m_tracks) {
        m_tracks = tracks;
        changed = true;
        if (sameIds) {
            for (int i = 0; i < tracks.size(); ++i) {
                const QString text = MediaInfoReport::trackEntryText(tracks.at(i));
                if (itemText(i) != text)
                    setItemText(i, text);
            }
        } else {
            clear();
            for (const LocalMediaTrack &track : tracks)
                addItem(MediaInfoReport::trackEntryText(track));
        }
    }
    // Compared after the rebuild, because refilling an emptied combo box selects row 0 by itself.
    // With shown at 2, the index goes from 0 to 2 here.
    if (currentIndex() != shown) {
        setCurrentIndex(shown);
        changed = true;
    }
    setEnabled(!tracks.isEmpty());
    if (changed)
        update();
}

QSize MediaTrackPicker::sizeHint() const { return QSize(320, kHeight); }

QSize MediaTrackPicker::minimumSizeHint() const { return QSize(120, kHeight); }

void MediaTrackPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 px so that the outer half of the 2 px focus outline stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool focused = hasFocus();
    const bool enabled = isEnabled();

    QColor fillColour = fill();
    if (enabled && underMouse())
        fillColour = fillColour.lighter(118);
    p.setPen(focused ? QPen(kGold, 2) : QPen(Painting::withAlpha(Qt::white, enabled ? 0.20 : 0.10), 1));
    p.setBrush(fillColour);
    p.drawRoundedRect(box, kRadius, kRadius);

    const qreal textLeft = 14;
    const qreal chevron = 22;
    // Room left after the left padding, the chevron and its gaps: at 320 px wide the box is 318
    // and the text gets 318 - 14 - 22 - 16 = 266. Longer text is elided to this width, which never
    // drops below 0.
    const qreal textWidth = qMax<qreal>(0, box.width() - textLeft - chevron - 16);

    p.setFont(Fonts::font(Fonts::poppins(), 11));
    p.setPen(focused ? kGold : Painting::withAlpha(Qt::white, enabled ? 0.54 : 0.30));
    const QRectF labelRect(box.left() + textLeft, box.top() + 6, textWidth, 16);
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(m_label, Qt::ElideRight, int(textWidth)));

    p.setFont(font());
    p.setPen(Painting::withAlpha(Qt::white, enabled ? 1.0 : 0.38));
    const QRectF valueRect(box.left() + textLeft, box.top() + 24, textWidth, 22);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(currentText(), Qt::ElideRight, int(textWidth)));

    Icons::paint(p, QRectF(box.right() - chevron - 10, box.center().y() - chevron / 2, chevron, chevron), Icons::ExpandMore,
                 Painting::withAlpha(Qt::white, enabled ? 0.70 : 0.30));
}

void MediaTrackPicker::keyPressEvent(QKeyEvent *event)
{
    // Escape belongs to the sheet (it closes it), not to the closed field.
    if (event->key() == Qt::Key_Escape) {
        // Ignoring the event is what passes it on to the parent widget.
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}
