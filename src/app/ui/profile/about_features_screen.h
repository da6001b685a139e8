#pragma once
#include "l10n/app_strings.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class BusyButton;
class LocaleState;
class QLabel;

// The About page: what the product does, a way back to listening, and the web
// links of the download and features pages, copied to the clipboard.
//
// It keeps no state of its own. A new language re-labels it in place; the
// product name and the operator's footer stay as they are.
class AboutFeaturesScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFeatureCount = 8;

    explicit AboutFeaturesScreen(QWidget *parent = nullptr);

    // The operator's company name and filing numbers, as the build was
    // configured, without the empty ones.
    static QStringList footerLines();
    // `lines` without the empty ones.
    static QStringList shownLines(const QStringList &lines);

    BusyButton *listenButton() const { return m_listen; }
    BusyButton *downloadButton() const { return m_download; }
    BusyButton *webButton() const { return m_web; }
    // Every text of the page in reading order, with the product name and the
    // footer lines.
    QStringList texts() const;
    QStringList footerTexts() const;

private:
    // Puts the backend's base URL + `path` on the clipboard and, while the
    // page is shown, says so in a snack bar.
    void copyWeb(const QString &path);

    AppStrings strings() const;
    void relabel();
    void restyle();

    QPointer<LocaleState> m_locale;
    QLabel *m_title = nullptr;
    QLabel *m_product = nullptr;
    QLabel *m_lede = nullptr;
    QLabel *m_sectionTitle = nullptr;
    QLabel *m_sectionSub = nullptr;
    QList<QLabel *> m_featureTitles;
    QList<QLabel *> m_featureBodies;
    QLabel *m_barTitle = nullptr;
    QLabel *m_barSub = nullptr;
    BusyButton *m_listen = nullptr;
    BusyButton *m_download = nullptr;
    BusyButton *m_web = nullptr;
    QWidget *m_divider = nullptr;
    QList<QLabel *> m_footer;
};
