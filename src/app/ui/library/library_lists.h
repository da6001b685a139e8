#pragma once
#include "ui/library/library_rows.h"

#include <QList>
#include <QWidget>

class ClmButton;
class PlainLabel;
class QAbstractButton;
class QStackedLayout;
class VirtualList;

// A centred title and body: what an empty list or the signed-out library shows.
class EmptyGate : public QWidget {
    Q_OBJECT
public:
    explicit EmptyGate(QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &body);
    QString titleText() const;
    QString bodyText() const;
    // A control under the texts (the gate takes it).
    void addAction(QWidget *action);

private:
    void restyle();

    PlainLabel *m_title;
    PlainLabel *m_body;
    class QVBoxLayout *m_column;
};

// One tab of the library: its rows on a virtualised list, or the empty
// gate while it has none.
class LibraryListPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRowWidth = 1040;

    LibraryListPage(int rowHeight, QWidget *parent = nullptr);

    void setRows(QList<LibraryRow> rows);
    bool isEmptyShown() const;

    VirtualList *list() const { return m_list; }
    LibraryRowsModel *model() const { return m_model; }
    LibraryRowPainter *painter() const { return m_painter; }
    EmptyGate *gate() const { return m_gate; }

private:
    QStackedLayout *m_stack;
    EmptyGate *m_gate;
    VirtualList *m_list;
    LibraryRowsModel *m_model;
    RowCovers *m_covers;
    LibraryRowPainter *m_painter;
};

// The library's three tabs: the chosen one's label and the line under it in
// the accent colour, the others muted. Tab and the arrow keys move between
// them; Enter or Space chooses.
class LibraryTabBar : public QWidget {
    Q_OBJECT
public:
    explicit LibraryTabBar(QWidget *parent = nullptr);

    void setLabels(const QStringList &labels);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QList<ClmButton *> tabs() const { return m_tabs; }

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    QList<ClmButton *> m_tabs;
    int m_current = 0;
};
