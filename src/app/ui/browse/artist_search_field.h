#pragma once
#include <QWidget>

class ClmButton;
class QLineEdit;

// The search field of the artist search page: a rounded box holding the
// input and a search button at its end. Enter in the input and a click on the
// button both ask for a search (`submitted`); only the button can be turned
// off while a search runs. Colours follow a restyle; the owner sets the hint
// and the button's tooltip again after a language change.
class ArtistSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ArtistSearchField(QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    ClmButton *button() const { return m_button; }
    QString text() const;
    void setText(const QString &text);
    void setHint(const QString &hint);
    void setButtonTip(const QString &tip);
    void setButtonEnabled(bool enabled);

    QSize sizeHint() const override;

Q_SIGNALS:
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();

    QLineEdit *m_edit;
    ClmButton *m_button;
};
