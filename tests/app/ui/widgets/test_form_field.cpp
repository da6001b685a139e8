/*
 * Puts form fields into live windows and measures them: where the widget below ends up as notes
 * and errors come and go, which ink and fill a locked field uses under each palette, and where a
 * field lies after being scrolled to. The first two tests are data-driven, each fed by the slot of
 * the same name ending in _data. Geometry is read only after pending layout events have been
 * delivered by hand. The bound palette is shared state, so cleanup() restores it between tests.
 */
#include "domain/theme/clm_palette.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/form_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

// The account forms' text field: its note line keeps its room, a locked
// field looks locked and stays legible, and an error can be scrolled to.
class FormFieldTest : public QObject {
    Q_OBJECT

    static int settledHeight(QWidget *window, QWidget *w)
    {
        // Handling one layout request can post another for a parent, so a single pass may leave
        // old geometry behind. Filtering by type keeps other queued events from running here.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The result is the y of the widget's top edge within the window, so it grows when
        // something above gets taller.
        return w->mapTo(window, QPoint(0, 0)).y();
    }

private Q_SLOTS:
    // Runs after each data row, even a failed one, so a palette bound by one row can't colour the
    // next.
    void cleanup() { ClmColors::bind(QStringLiteral("bright")); }

    void theNoteLineKeepsItsRoom_data()
    {
        QTest::addColumn<QString>("supporting");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("note") << "Email is available" << "";
        QTest::newRow("error") << "" << "Passwords do not match";
        QTest::newRow("both: the error wins") << "Email is available" << "This email is already registered";
        // 37 characters twelve times over make 444, far wider than the 360-pixel window and past
        // the 100-character mark the tooltip check uses.
        QTest::newRow("long error") << "" << QString("Much too long a message for one line ").repeated(12);
    }

    void theNoteLineKeepsItsRoom()
    {
        QFETCH(QString, supporting);
        QFETCH(QString, error);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *field = new FormField(&window);
        field->setLabel(QStringLiteral("Email"));
        auto *below = new QLabel(QStringLiteral("below"), &window);
        column->addWidget(field);
        column->addWidget(below);
        // The stretch takes up the spare height, so a field that grew would push the label down.
        column->addStretch(1);
        window.resize(360, 400);
        window.show();
        // The baseline is taken with neither text set. It must come before the height is read,
        // because this call is what settles the layout.
        const int before = settledHeight(&window, below);
        const int fieldHeight = field->height();

        field->setSupportingText(supporting);
        field->setErrorText(error);
        QCOMPARE(settledHeight(&window, below), before);
        QCOMPARE(field->height(), fieldHeight);
        QCOMPARE(field->noteText(), error.isEmpty() ? supporting : error);
        // A text too long for the line is cut, and told whole in the tip.
        auto *note = field->findChild<QLabel *>(QStringLiteral("fieldNote"));
        QVERIFY(note);
        // Only the 444-character row expects a tip; the short notes and errors must leave it
        // empty.
        QCOMPARE(note->toolTip(), error.size() > 100 ? error : QString());

        field->setErrorText(QString());
        field->setSupportingText(QString());
        QCOMPARE(settledHeight(&window, below), before);
    }

    void aLockedFieldLooksLockedAndStaysLegible_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("readOnly");
        // Rows come from the palette list itself, so a palette added there is tested both ways
        // without a change here.
        for (const ClmPalette &palette : ClmPalette::all()) {
            QTest::newRow(qPrintable(palette.id + " disabled")) << palette.id << false;
            QTest::newRow(qPrintable(palette.id + " read-only")) << palette.id << true;
        }
    }

    void aLockedFieldLooksLockedAndStaysLegible()
    {
        QFETCH(QString, id);
        QFETCH(bool, readOnly);
        ClmColors::bind(id);
        Restyle::announce();
        FormField field;
        field.edit()->setText(QStringLiteral("ana@example.com"));
        field.show();
        auto *mark = field.findChild<QLabel *>(QStringLiteral("lockMark"));
        QVERIFY(mark);
        QVERIFY(!field.isLocked());
        QVERIFY(!mark->isVisible());

        if (readOnly)
            field.setReadOnly(true);
        else
            field.setEnabled(false);
        QVERIFY(field.isLocked());
        QVERIFY(mark->isVisible());
        // Qt paints a disabled widget from the Disabled colour group, while a read-only one is
        // still enabled and uses Active. Reading the wrong group would check an ink that isn't on
        // screen.
        const QPalette::ColorGroup group = readOnly ? QPalette::Active : QPalette::Disabled;
        const QColor ink = field.edit()->palette().color(group, QPalette::Text);
        const QColor fill = FormField::lockedFill();
        // The contrast below is worked out from the fill alone, which holds only if nothing behind
        // it shines through.
        QCOMPARE(fill.alpha(), 255);
        QVERIFY2(ClmColors::contrast(ink, fill) >= ClmColors::kBodyRatio,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), fill.name()).arg(ClmColors::contrast(ink, fill))));
        // Muted: not the ink of an editable field, on a fill of its own.
        QVERIFY(ink != ClmColors::fg);
        QVERIFY(fill != ClmColors::bg);

        // A new palette re-tints it, still locked and legible.
        ClmColors::bind(id == QLatin1String("bright") ? QStringLiteral("winter") : QStringLiteral("bright"));
        Restyle::announce();
        const QColor after = field.edit()->palette().color(group, QPalette::Text);
        QVERIFY(ClmColors::contrast(after, FormField::lockedFill()) >= ClmColors::kBodyRatio);

        if (readOnly)
            field.setReadOnly(false);
        else
            field.setEnabled(true);
        QVERIFY(!mark->isVisible());
        // ClmColors::fg is by now the second palette's ink, so this also shows that unlocking
        // doesn't bring back the colour from before the switch.
        QCOMPARE(field.edit()->palette().color(QPalette::Active, QPalette::Text), ClmColors::fg);
    }

    void scrollIntoViewBringsAFieldBelowTheFold()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *spacer = new QWidget(content);
        // 900 pixels of spacer in a 300-pixel area put the field well below the visible part.
        spacer->setFixedHeight(900);
        column->addWidget(spacer);
        auto *field = new FormField(content);
        column->addWidget(field);
        area.setWidget(content);
        area.resize(300, 300);
        area.show();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(area.verticalScrollBar()->value(), 0);

        // No events are delivered between setting the error and scrolling, so the scroll has to
        // work with a layout that may still be pending.
        field->setErrorText(QStringLiteral("Please enter your name"));
        FormField::scrollIntoView(field);
        // The field's rectangle in viewport coordinates. It must fit whole, so a field showing
        // only its top edge fails.
        const QRect shown(field->mapTo(area.viewport(), QPoint(0, 0)), field->size());
        QVERIFY2(area.viewport()->rect().contains(shown), qPrintable(QString::number(shown.top())));
    }
};

QTEST_MAIN(FormFieldTest)
#include "test_form_field.moc"
