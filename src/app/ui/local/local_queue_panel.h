#pragma once
#include "l10n/app_strings.h"

#include <QPointer>
#include <QWidget>

class ClmButton;
class LocalPlayerState;
class LocalQueueList;
class PlainLabel;

// The local play queue beside the library (300 wide): a header with the
// title, the queue's length and a clear-all button over the reorderable
// queue list.
class LocalQueuePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    explicit LocalQueuePanel(LocalPlayerState *player, QWidget *parent = nullptr);

    LocalQueueList *list() const { return m_list; }
    PlainLabel *countLabel() const { return m_count; }
    ClmButton *clearButton() const { return m_clear; }

    // Reads the queue again.
    void sync();
    void restyle(const AppStrings &strings);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<LocalPlayerState> m_player;
    PlainLabel *m_title;
    PlainLabel *m_count;
    ClmButton *m_clear;
    LocalQueueList *m_list;
};
