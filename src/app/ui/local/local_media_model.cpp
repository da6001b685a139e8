/*
 * Serves the page's list from a snapshot of the library's visible items, taken at construction and
 * replaced in sync(). Titles, paths and subtitles come from that snapshot, while the selected,
 * current and playing marks are read from the two states on each data() call. A changed mark
 * therefore needs no new snapshot, just a notice that makes the view ask again.
 */
#include "ui/local/local_media_model.h"

#include "state/local_library_state.h"
#include "state/local_player_state.h"

namespace {
bool samePaths(const QList<LocalMediaItem> &a, const QList<LocalMediaItem> &b)
{
    if (a.size() != b.size())
        return false;
    // Copies of a QList share one buffer until one is changed, so the same pointer with the same
    // size means the same items and spares the walk.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}
} // namespace

LocalMediaModel::LocalMediaModel(LocalLibraryState *library, LocalPlayerState *player, QObject *parent)
    : QAbstractListModel(parent), m_library(library), m_player(player)
{
    if (m_library)
        m_items = m_library->visible();
}

int LocalMediaModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QString LocalMediaModel::subtitleOf(const LocalMediaItem &item)
{
    QStringList parts;
    if (item.artist && !item.artist->isEmpty())
        parts << *item.artist;
    const QString ext = item.ext();
    parts << (ext.isEmpty() ? QStringLiteral("MEDIA") : ext.toUpper());
    if (item.rootFolder && !item.rootFolder->isEmpty())
        parts << *item.rootFolder;
    return parts.join(QStringLiteral(" · "));
}

QVariant LocalMediaModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const LocalMediaItem &item = m_items[index.row()];
    // Matched by path, not by row, so a file played from elsewhere is marked too; without a player
    // or a current item no row is.
    const bool current = m_player && m_player->current() && m_player->current()->path == item.path;
    switch (role) {
    case Qt::DisplayRole: return item.title;
    case Qt::AccessibleTextRole: return item.title + QStringLiteral(", ") + subtitleOf(item);
    case PathRole: return item.path;
    case SubtitleRole: return subtitleOf(item);
    case VideoRole: return item.isVideo;
    case SelectedRole: return m_library && m_library->isSelected(item.path);
    case CurrentRole: return current;
    case PlayingRole: return current && m_player->playing();
    case LastRole: return index.row() == m_items.size() - 1;
    default: return {};
    }
}

void LocalMediaModel::sync()
{
    QList<LocalMediaItem> now = m_library ? m_library->visible() : QList<LocalMediaItem>();
    if (!samePaths(now, m_items)) {
        beginResetModel();
        m_items = std::move(now);
        ++m_resets;
        endResetModel();
        return;
    }
    // An empty list has no first or last index to announce.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
}
