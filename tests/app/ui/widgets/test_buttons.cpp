// The app's buttons answer the keyboard: Enter, Return and Space press the
// focused one.
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// One table drives both button classes through their common base, so they must answer the same
// keys in the same way.
class ButtonsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Keypad Enter arrives with the keypad modifier and must still press, while Ctrl+Return must
    // not. A disabled button ignores the key.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<bool>("busyButton");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("clicks");
        for (bool busy : {false, true}) {
            const char *kind = busy ? "busy button" : "painted button";
            QTest::addRow("%s, Return", kind) << busy << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 1;
            QTest::addRow("%s, keypad Enter", kind) << busy << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 1;
            QTest::addRow("%s, Space", kind) << busy << int(Qt::Key_Space) << int(Qt::NoModifier) << true << 1;
            QTest::addRow("%s, Ctrl+Return", kind) << busy << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << 0;
            QTest::addRow("%s, disabled", kind) << busy << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 0;
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(bool, busyButton);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, enabled);
        QFETCH(int, clicks);
        QWidget window;
        // The casts give both branches of the conditional the same type. The window owns the
        // button.
        QAbstractButton *button = busyButton ? static_cast<QAbstractButton *>(new BusyButton(BusyButton::Kind::Filled, &window))
                                             : static_cast<QAbstractButton *>(new ClmButton(Icons::Play, &window));
        button->setText(QStringLiteral("Play"));
        button->setFocusPolicy(Qt::StrongFocus);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus is set before the button may be disabled, since a disabled widget does not accept
        // it. The key is sent to the button directly, so the disabled row still tests the button.
        button->setFocus();
        button->setEnabled(enabled);
        // The spy starts after all the setup, so it counts only clicks caused by the key.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.size(), clicks);
    }
};

QTEST_MAIN(ButtonsTest)
#include "test_buttons.moc"
