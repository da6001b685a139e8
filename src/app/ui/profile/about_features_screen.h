#pragma once
#include <QWidget>

// The About page: what the product does, a way back to listening, and the web
// links of the download and features pages, copied to the clipboard.
class AboutFeaturesScreen : public QWidget {
    Q_OBJECT
public:
    explicit AboutFeaturesScreen(QWidget *parent = nullptr);
};
