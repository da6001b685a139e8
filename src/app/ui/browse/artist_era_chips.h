#pragma once
#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class FlowLayout;

// A pill that can be ticked: one filter of the artist catalogue. It takes
// the keyboard focus (Space or Enter press it) and shows a ring while it has
// it; the text is painted as plain text.
class ArtistChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ArtistChip(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QFont textFont();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

// The era filter of the artist catalogue: an "all years" chip, then one chip
// per era, wrapping onto further lines when narrow. The chips show the
// selection they are given; a click asks for a filter and leaves the ticks to
// the owner.
class ArtistEraChips : public QWidget {
    Q_OBJECT
public:
    explicit ArtistEraChips(QWidget *parent = nullptr);

    // Rebuilds the era chips only when the eras differ from those shown.
    void setEras(const QStringList &eras);
    QStringList eras() const { return m_eras; }
    void setAllLabel(const QString &text);
    // Ticks "all years" when `all`, else the chips whose era equals `era`.
    void setSelection(bool all, const std::optional<QString> &era);

    ArtistChip *allChip() const { return m_all; }
    QList<ArtistChip *> eraChips() const { return m_chips; }
    // The chips in their order ("all years" first).
    QList<QWidget *> focusChain() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void allChosen();
    void eraChosen(const QString &era);
    // The chips were made anew (the tab order changes).
    void chipsChanged();

private:
    void applySelection();

    FlowLayout *m_flow;
    ArtistChip *m_all;
    QList<ArtistChip *> m_chips;
    QStringList m_eras;
    bool m_allSelected = true;
    std::optional<QString> m_era;
};
