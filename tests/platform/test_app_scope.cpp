/*
 * Checks how AppScope hands out one shared object per type. A ready value or a factory is
 * provided, a factory runs at the first read, and the bootstrap callback runs once at that read
 * too. Watching ties a rebuild callback to a listener's lifetime, and objects made by a factory
 * die with the scope.
 */
#include "platform/app_scope.h"

#include <QtTest>

namespace {
class First : public Observable {
    Q_OBJECT
public:
    static int made;
    First() { ++made; }
};
int First::made = 0;

class Second : public Observable {
    Q_OBJECT
};

class Missing : public Observable {
    Q_OBJECT
};
} // namespace

class AppScopeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valueAndFirstLookupEntries()
    {
        // The counter is static and another test constructs First too, so it is set back here.
        First::made = 0;
        Second value;
        QStringList actions;
        AppScope scope;
        scope.provide<Second>(&value, [&](Second *s) { actions << (s == &value ? "second bootstrap" : "wrong object"); });
        scope.provideLazy<First>([] { return new First; }, [&](First *) { actions << "first bootstrap"; });
        QCOMPARE(scope.providedTypes(), (QStringList{"Second", "First"}));
        QCOMPARE(First::made, 0);
        QVERIFY(!scope.isCreated<First>());

        First *a = scope.read<First>();
        First *b = scope.read<First>();
        QCOMPARE(a, b);
        QCOMPARE(First::made, 1);
        QCOMPARE(scope.read<Second>(), &value);
        scope.read<Second>();
        // The order follows the first reads, not the provide calls, and repeated reads add
        // nothing.
        QCOMPARE(actions, (QStringList{"first bootstrap", "second bootstrap"}));
        QVERIFY_THROWS_EXCEPTION(StateError, scope.read<Missing>());
        QVERIFY_THROWS_EXCEPTION(StateError, scope.provide<Second>(&value));
    }

    void watchRebuildsUntilTheListenerGoes()
    {
        Second value;
        AppScope scope;
        scope.provide<Second>(&value);
        int rebuilds = 0;
        auto *view = new QObject;
        scope.watch<Second>(view, [&] { ++rebuilds; });
        scope.watch<Second>(view, [&] { ++rebuilds; }); // watching twice adds nothing
        value.notifyListeners();
        QCOMPARE(rebuilds, 1);
        delete view;
        value.notifyListeners();
        QCOMPARE(rebuilds, 1);
    }

    void createdObjectsDieWithTheScope()
    {
        // QPointer turns null when its object is destroyed, so the deletion shows without touching
        // freed memory.
        QPointer<First> made;
        {
            AppScope scope;
            scope.provideLazy<First>([] { return new First; });
            made = scope.read<First>();
            QVERIFY(made);
        }
        QVERIFY(!made);
    }
};

QTEST_GUILESS_MAIN(AppScopeTest)
#include "test_app_scope.moc"
