#include "platform/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class PreferencesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath("prefs.json"); }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

    void typedValuesSurviveARestart()
    {
        {
            Preferences p(path());
            p.setString("clm_s", "5");
            p.setString("clm_unicode", "Mara Solé, \"quoted\"");
            p.setBool("clm_b", true);
            p.setInt("clm_i", 1234567890123);
            p.setDouble("clm_d", 0.85);
            p.setDouble("clm_whole", 2.0);
            p.setStringList("clm_one", {"only"});
            p.setStringList("clm_empty", {});
        }
        Preferences p(path());
        QCOMPARE(p.getString("clm_s"), std::optional<QString>("5"));
        QCOMPARE(p.getString("clm_unicode").value_or(""), QStringLiteral("Mara Solé, \"quoted\""));
        QCOMPARE(p.getBool("clm_b"), std::optional<bool>(true));
        QCOMPARE(p.getInt("clm_i"), std::optional<qint64>(1234567890123));
        QCOMPARE(p.getDouble("clm_d"), std::optional<double>(0.85));
        QCOMPARE(p.getDouble("clm_whole"), std::optional<double>(2.0));
        QCOMPARE(p.getStringList("clm_one"), std::optional<QStringList>(QStringList{"only"}));
        QCOMPARE(p.getStringList("clm_empty"), std::optional<QStringList>(QStringList{}));
    }

    // A value stored with another type reads as absent, so the default applies.
    void wrongTypeReadsAsDefault()
    {
        {
            Preferences p(path());
            p.setString("clm_s", "5");
            p.setInt("clm_i", 5);
            p.setDouble("clm_d", 0.5);
            p.setBool("clm_b", false);
            p.setStringList("clm_l", {"a"});
        }
        Preferences p(path());
        QCOMPARE(p.getInt("clm_s", 7), 7);
        QCOMPARE(p.getBool("clm_s", true), true);
        QCOMPARE(p.getString("clm_i", "d"), QStringLiteral("d"));
        QCOMPARE(p.getBool("clm_i", true), true);
        QCOMPARE(p.getInt("clm_d", 3), 3);
        QCOMPARE(p.getString("clm_b", "d"), QStringLiteral("d"));
        QCOMPARE(p.getString("clm_l", "d"), QStringLiteral("d"));
        QVERIFY(!p.getStringList("clm_s"));
        QCOMPARE(p.getDouble("clm_i", 1.0), 5.0); // an integer reads as a real
        QCOMPARE(p.getInt("clm_missing", 11), 11);
    }

    void damagedFileIsSetAsideAndStoreStartsEmpty()
    {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"clm_a\": 1, broken");
        }
        {
            Preferences p(path());
            QVERIFY(!p.getInt("clm_a"));
            p.setInt("clm_b", 2);
            p.sync();
        }
        QVERIFY(QFile::exists(path() + ".damaged"));
        Preferences again(path());
        QCOMPARE(again.getInt("clm_b"), std::optional<qint64>(2));
    }

    void removeAndKeys()
    {
        Preferences p(path());
        p.setInt("clm_x", 1);
        p.setInt("clm_y", 2);
        p.remove("clm_x");
        QVERIFY(!p.contains("clm_x"));
        QCOMPARE(p.keys(), QStringList{"clm_y"});
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "test_preferences.moc"
