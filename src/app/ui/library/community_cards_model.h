#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QString>

// What one card of the community playlists shows, ready to paint.
struct CommunityCard {
    qint64 id = 0;
    QString title;
    QString description;
    QString meta;  // "@owner · 12 · 1.2万"
    QString cover; // absolute URL, empty for none
    bool featured = false;
    bool liked = false;
    bool pending = false; // its like request is running
};

// The rows of the community playlists list: one per card, then, while more
// may come, one footer row. Changes announce only the rows they touch.
class CommunityCardsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int cardCount() const { return int(m_cards.size()); }
    bool isCard(int row) const { return row >= 0 && row < m_cards.size(); }
    bool isFooter(int row) const { return m_footer && row == m_cards.size(); }
    bool hasFooter() const { return m_footer; }
    int footerRow() const { return m_footer ? int(m_cards.size()) : -1; }
    const CommunityCard &card(int row) const { return m_cards.at(row); }
    const QList<CommunityCard> &cards() const { return m_cards; }

    void clear();
    void append(const QList<CommunityCard> &cards);
    void setCard(int row, const CommunityCard &card);
    void setFooter(bool on);

private:
    QList<CommunityCard> m_cards;
    bool m_footer = false;
};
