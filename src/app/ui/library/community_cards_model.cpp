/*
 * Holds the cards of the list in order, followed by an optional footer row whose index is the card
 * count. Rows are added and removed between Qt's begin and end calls, so attached views keep their
 * row numbers in step.
 */
#include "ui/library/community_cards_model.h"

int CommunityCardsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size()) + (m_footer ? 1 : 0);
}

QVariant CommunityCardsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isCard(index.row()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_cards.at(index.row()).title;
    return {};
}

void CommunityCardsModel::clear()
{
    if (m_cards.isEmpty() && !m_footer)
        return;
    beginResetModel();
    m_cards.clear();
    m_footer = false;
    endResetModel();
}

void CommunityCardsModel::append(const QList<CommunityCard> &cards)
{
    // An empty insert would name a last row before the first, which Qt does not allow.
    if (cards.isEmpty())
        return;
    // New rows go in front of the footer: with 20 cards and a footer at row 20, 20 more take rows
    // 20 to 39 and the footer becomes row 40.
    const int first = int(m_cards.size());
    beginInsertRows(QModelIndex(), first, first + int(cards.size()) - 1);
    m_cards.append(cards);
    endInsertRows();
}

void CommunityCardsModel::setCard(int row, const CommunityCard &card)
{
    if (!isCard(row))
        return;
    m_cards[row] = card;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

void CommunityCardsModel::setFooter(bool on)
{
    if (on == m_footer)
        return;
    const int row = int(m_cards.size());
    if (on) {
        beginInsertRows(QModelIndex(), row, row);
        m_footer = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row, row);
        m_footer = false;
        endRemoveRows();
    }
}
