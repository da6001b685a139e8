#pragma once
#include <QComboBox>

// The app's drop-down picker: a rounded box on the elevated colour with an
// expand arrow at its end, an accent outline while it has the focus, and its
// list in the same colours. It follows palette switches by itself.
class Picker : public QComboBox {
    Q_OBJECT
public:
    explicit Picker(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
};
