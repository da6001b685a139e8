#pragma once
#include "domain/media/remote_entry.h"
#include "ui/kit/list_row_painter.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The entries of the remote folder shown in the browser.
class RemoteEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RemoteEntryModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setEntries(QList<RemoteEntry> entries);
    const QList<RemoteEntry> &entries() const { return m_entries; }
    bool isValidRow(int row) const { return row >= 0 && row < m_entries.size(); }
    const RemoteEntry &at(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The size line of a file: "" for 0 or less, then B, KB, MB or GB with
    // one decimal above bytes ("1.5 KB").
    static QString sizeText(qint64 bytes);
    // A media file: not a folder, media flag set. Only these carry buttons.
    static bool isPlayable(const RemoteEntry &entry) { return !entry.isDir && entry.isMedia; }

private:
    QList<RemoteEntry> m_entries;
};

// Paints a folder or music-note icon, the name over the size line of a file,
// and "Cast" and "Play here" buttons for a media file (a chevron otherwise).
class RemoteEntryPainter : public ListRowPainter {
public:
    enum Button { Cast = 1, Play = 2 };
    static constexpr int kRowHeight = 60;

    struct Layout {
        QRect icon;
        QRect texts;
        QRect cast;
        QRect play;
        QRect chevron;
    };
    static Layout layout(const RemoteEntry &entry, const QRect &rect);

    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;
};
