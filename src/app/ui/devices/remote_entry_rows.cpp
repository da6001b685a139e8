/*
 * Holds a flat list of remote files and folders and draws each as a row with an icon, a name, a
 * size line and controls at the right. The painter reads its entry back from the model behind an
 * index, and draws nothing for an index from another kind of model. Painting and button hit areas
 * both take their rectangles from layout(), so a change to the geometry moves the drawn icon and
 * the clickable area together.
 */
#include "ui/devices/remote_entry_rows.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kSide = 12;
constexpr int kIcon = 36;
constexpr int kButton = 40;

// The returned pointer refers to an element of the model's own list, so it holds only until the
// next setEntries(). It is null for an invalid index, a row out of range or a model of another
// class, such as a proxy around this one.
const RemoteEntry *entryOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const RemoteEntryModel *>(index.model());
    return model && model->isValidRow(index.row()) ? &model->at(index.row()) : nullptr;
}
} // namespace

void RemoteEntryModel::setEntries(QList<RemoteEntry> entries)
{
    // The reset must enclose the swap: views then drop their indexes to the old rows before they
    // ask for the new ones.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// A list has no children, so a valid parent gives 0.
int RemoteEntryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QVariant RemoteEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    const RemoteEntry &e = m_entries.at(index.row());
    if (role == Qt::DisplayRole)
        return e.name;
    // Screen readers hear what the row shows, such as "song.mp3, 1.5 KB"; a folder or a file of no
    // known size gives its name alone.
    if (role == Qt::AccessibleTextRole) {
        const QString size = e.isDir ? QString() : sizeText(e.size);
        return size.isEmpty() ? e.name : e.name + QStringLiteral(", ") + size;
    }
    return {};
}

QString RemoteEntryModel::sizeText(qint64 bytes)
{
    // Units step at powers of 1024, so 1536 gives "1.5 KB". Rounding comes after the unit is
    // chosen: 1048575 bytes is still below the MB limit and reads "1024.0 KB". GB is the largest
    // unit.
    if (bytes <= 0)
        return QString();
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes < qint64(1024) * 1024 * 1024)
        return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1) + QStringLiteral(" GB");
}

RemoteEntryPainter::Layout RemoteEntryPainter::layout(const RemoteEntry &entry, const QRect &rect)
{
    Layout l;
    // QRect::center() rounds down and right() is the last pixel inside, hence the + 1 corrections.
    // In a row 400 wide and 60 high at 0,0, midY is 29, the icon covers y 12 to 47 and the texts
    // start at x 60. A playable entry gets play at x 348, cast at 304 and texts 236 wide; with a
    // chevron the texts are 280 wide. Rectangles that are not used stay null.
    const int midY = rect.center().y();
    int left = rect.left() + kSide;
    int right = rect.right() + 1 - kSide;
    l.icon = QRect(left, midY - kIcon / 2 + 1, kIcon, kIcon);
    left = l.icon.right() + 1 + 12;
    if (RemoteEntryModel::isPlayable(entry)) {
        l.play = QRect(right - kButton, midY - kButton / 2 + 1, kButton, kButton);
        l.cast = QRect(l.play.left() - 4 - kButton, l.play.top(), kButton, kButton);
        right = l.cast.left() - 8;
    } else {
        l.chevron = QRect(right - kButton, midY - kButton / 2 + 1, kButton, kButton);
        right = l.chevron.left() - 8;
    }
    // In a very narrow row the controls could pass the left edge, so the width stops at 0.
    l.texts = QRect(left, rect.top(), qMax(0, right - left), rect.height());
    return l;
}

void RemoteEntryPainter::paint(QPainter &painter, const Row &row) const
{
    const RemoteEntry *data = entryOf(row.index);
    if (!data)
        return;
    const RemoteEntry &e = *data;
    const Layout l = layout(e, row.rect);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = ClmColors::mutedInk();
    Icons::paintCentred(painter, l.icon, e.isDir ? Icons::Folder : Icons::MusicNote,
                        e.isDir ? ClmColors::legible(ClmColors::accent, ClmColors::bg) : muted, 26);

    const QFont nameFont = PlayerStyle::font(15, QFont::Medium);
    const QFont sizeFont = PlayerStyle::font(12);
    const QFontMetrics nm(nameFont);
    const QFontMetrics sm(sizeFont);
    const QString size = e.isDir ? QString() : RemoteEntryModel::sizeText(e.size);
    // The name and size lines are centred as one block, so a row without a size has its name in
    // the middle.
    const int block = size.isEmpty() ? nm.height() : nm.height() + 2 + sm.height();
    int top = l.texts.center().y() + 1 - block / 2;
    const int w = l.texts.width();
    painter.setFont(nameFont);
    painter.setPen(ClmColors::fg);
    // Eliding in the middle keeps the end of a long name, and with it the file extension, visible.
    painter.drawText(QRect(l.texts.left(), top, w, nm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     nm.elidedText(e.name, Qt::ElideMiddle, w));
    if (!size.isEmpty()) {
        top += nm.height() + 2;
        painter.setFont(sizeFont);
        painter.setPen(muted);
        painter.drawText(QRect(l.texts.left(), top, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, size);
    }
    if (RemoteEntryModel::isPlayable(e)) {
        Icons::paintCentred(painter, l.cast, Icons::Cast, muted, 22);
        Icons::paintCentred(painter, l.play, Icons::Play, ClmColors::legible(ClmColors::accent, ClmColors::bg), 26);
    } else {
        Icons::paintCentred(painter, l.chevron, Icons::ChevronRight, muted, 22);
    }
}

QList<ListRowButton> RemoteEntryPainter::buttons(const QModelIndex &index, const QRect &rect) const
{
    const RemoteEntry *data = entryOf(index);
    if (!data || !RemoteEntryModel::isPlayable(*data))
        return {};
    const Layout l = layout(*data, rect);
    return {ListRowButton{Cast, l.cast, QStringLiteral("Cast"), false},
            ListRowButton{Play, l.play, QStringLiteral("Play here"), false}};
}
