#pragma once
#include "platform/json.h"
#include "ui/browse/catalog_page.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class ClmButton;
class FlowLayout;
class MeterBar;
class PlainLabel;

// The user's taste profile as the backend computes it from their plays: a
// label, the average tempo, how many plays were sampled, four taste axes as
// bars and the top genres as chips. Its texts are in English in every
// language.
class MusicDnaScreen : public CatalogPage {
    Q_OBJECT
public:
    // The axes, in the order they are shown.
    static const QStringList kAxes;

    explicit MusicDnaScreen(QWidget *parent = nullptr);
    ~MusicDnaScreen() override;

    // The filled share of an axis' bar: its value held to 0..1; 0 when it
    // is missing or not a number.
    static double axisFraction(const JsonMap &dna, const QString &axis);
    // A genre chip's text: "<genre> · <weight>", "?" and 0 for what is missing.
    static QString genreText(const JsonValue &entry);

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<JsonMap> &dna() const { return m_dna; }

    // Loads the profile (again).
    void reload();

    ClmButton *refreshButton() const { return m_refresh; }
    PlainLabel *headline() const { return m_headline; }
    PlainLabel *summary() const { return m_summary; }
    QList<PlainLabel *> axisLabels() const { return m_axisLabels; }
    // The bars' filled shares as shown, in the order of kAxes.
    QList<double> barFractions() const;
    QStringList genreChips() const;

private:
    static QCoro::Task<> load(QPointer<MusicDnaScreen> self, quint64 generation);
    void showState();
    void fillProfile();
    void restyle();

    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<JsonMap> m_dna;
    quint64 m_generation = 0;

    ClmButton *m_refresh;
    PlainLabel *m_headline;
    PlainLabel *m_summary;
    QList<PlainLabel *> m_axisLabels;
    QList<MeterBar *> m_bars;
    PlainLabel *m_genresTitle;
    QWidget *m_genreBox;
    FlowLayout *m_genreFlow;
};
