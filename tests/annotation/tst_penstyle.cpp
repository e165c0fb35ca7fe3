// The pen-style panel: the opacity label, colour and width choices and what
// they report, and its place, label size and slider on the X screen this run
// has (1920 x 1080, 2560 x 1440, 1366 x 768 or a portrait 1080 x 1920).
#include "annotation/DrawPenStyleToolBar.h"
#include "annotation/annotationgeometry.h"
#include "tests/support/hangbound.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTranslator>

namespace {

// One supported screen with the results expected on it: the panel's rectangle, the label's font
// size and the slider groove's width, the last two as they appear in the style sheets.
struct Screen {
    QSize size;
    QRect place;
    int labelPx;
    int groove;
};
// The sizes follow the screen width with fractions dropped: at 1366 the label is 12 x 1366 / 1920
// = 8.5, so 8. The portrait row is the exception to keep: its groove shrinks to 50 (90 x 1080 /
// 1920 = 50.6), but its label stays at 12.
const Screen kScreens[] = {
    {QSize(1920, 1080), QRect(1448, 654, 256, 250), 12, 90},
    {QSize(2560, 1440), QRect(1931, 872, 341, 333), 16, 120},
    {QSize(1366, 768), QRect(1031, 465, 182, 177), 8, 64},
    {QSize(1080, 1920), QRect(815, 1494, 144, 140), 12, 50},
};

// Looks a button up by object name and ends the run if there is none, so the result is never null.
QPushButton *button(QWidget *bar, const QString &name)
{
    QPushButton *b = bar->findChild<QPushButton *>(name);
    if (!b)
        qFatal("no button %s", qPrintable(name));
    return b;
}

} // namespace

class TestPenStyle : public QObject {
    Q_OBJECT

private slots:
    // Reads the panel straight after construction, before any show or click.
    void startState()
    {
        DrawPenStyleToolBar bar;
        QCOMPARE(bar.color(), QColor(18, 68, 235, 255)); // blue, while the form shows red checked
        QVERIFY(button(&bar, QStringLiteral("btn_color_6"))->isChecked());
        QVERIFY(button(&bar, QStringLiteral("btn_width_2"))->isChecked());
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("label_rgba_value"))->text(), QStringLiteral("100%"));
        QVERIFY(bar.windowFlags() & Qt::WindowStaysOnTopHint);
    }

    // The percentage is cut, not rounded: 2 x 100 / 255 = 0.78 shows 0%, 3 gives 1.18 and shows
    // 1%, and 254 gives 99.6 and shows 99%. Only 255 reads 100%.
    void opacityLabel_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        for (auto r : {std::make_pair(0, "0%"), std::make_pair(2, "0%"), std::make_pair(3, "1%"),
                       std::make_pair(128, "50%"), std::make_pair(254, "99%"), std::make_pair(255, "100%")})
            QTest::newRow(r.second) << r.first << QString::fromLatin1(r.second);
    }
    void opacityLabel()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        DrawPenStyleToolBar bar;
        QSignalSpy colour(&bar, SIGNAL(draw_style_color(QColor)));
        QSlider *slider = bar.findChild<QSlider *>(QStringLiteral("horizontalSlider"));
        // A slider reports only real changes and this one starts at 100%, so setting 255 directly
        // would emit nothing. Going to 0 first guarantees at least one report in each row.
        slider->setValue(0);
        slider->setValue(value);
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("label_rgba_value"))->text(), text);
        // The colour carries the raw slider value as its alpha, not the shortened percentage from
        // the label.
        QCOMPARE(colour.last().at(0).value<QColor>().alpha(), value);
    }

    void colourAndWidthClicks()
    {
        DrawPenStyleToolBar bar;
        QSignalSpy colour(&bar, SIGNAL(draw_style_color(QColor)));
        QSignalSpy width(&bar, SIGNAL(draw_style_width(int)));
        QSlider *slider = bar.findChild<QSlider *>(QStringLiteral("horizontalSlider"));
        for (int v : {200, 10, 128})
            slider->setValue(v);
        // Drops the reports made by the slider moves, so the counts below are of clicks alone.
        colour.clear();
        QTest::mouseClick(button(&bar, QStringLiteral("btn_color_2")), Qt::LeftButton);
        QCOMPARE(colour.count(), 1);
        // The button supplies red, green and blue, and the slider's last value, 128, supplies the
        // alpha.
        QCOMPARE(colour.at(0).at(0).value<QColor>(), QColor(18, 68, 235, 128));
        QVERIFY(button(&bar, QStringLiteral("btn_color_2"))->isChecked());
        QVERIFY(!button(&bar, QStringLiteral("btn_color_6"))->isChecked());
        // The checked button again: still checked, reported again.
        QTest::mouseClick(button(&bar, QStringLiteral("btn_color_2")), Qt::LeftButton);
        QCOMPARE(colour.count(), 2);
        QVERIFY(button(&bar, QStringLiteral("btn_color_2"))->isChecked());

        const int widths[] = {5, 8, 11};
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(button(&bar, QStringLiteral("btn_width_%1").arg(i + 1)), Qt::LeftButton);
            QCOMPARE(width.last().at(0).toInt(), widths[i]);
            // width() on this class gives the chosen pen width, not the widget's width in pixels
            // as in QWidget.
            QCOMPARE(bar.width(), widths[i]);
        }
        QTest::mouseClick(button(&bar, QStringLiteral("btn_width_3")), Qt::LeftButton);
        // Three clicks in the loop plus one on the button already checked: repeating a width is
        // reported again, as with colours.
        QCOMPARE(width.count(), 4);
        QVERIFY(button(&bar, QStringLiteral("btn_width_3"))->isChecked());

        // The overlay's red keeps the slider and label; the next click uses alpha 128 again.
        bar.setCurrentColor(QColor(255, 0, 0, 255));
        QCOMPARE(colour.last().at(0).value<QColor>(), QColor(255, 0, 0, 255));
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("label_rgba_value"))->text(), QStringLiteral("50%"));
        QTest::mouseClick(button(&bar, QStringLiteral("btn_color_8")), Qt::LeftButton);
        QCOMPARE(colour.last().at(0).value<QColor>(), QColor(235, 30, 235, 128));
    }

    // The placement function is checked for each table row on any run, while the real panel can be
    // checked only on the screen that this run has.
    void placeOnThisScreen()
    {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        const Screen *s = nullptr;
        for (const Screen &c : kScreens)
            if (c.size == size)
                s = &c;
        // Stops the test on an unlisted screen, before `s` is used as a pointer further down.
        QVERIFY2(s, "the run's screen is one of the table's");
        for (const Screen &c : kScreens)
            QCOMPARE(annotation::penStyleBarPlacement(c.size), c.place);
        DrawPenStyleToolBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar, hang::kBoundMs));
        QCOMPARE(bar.geometry(), s->place);
        QLabel *label = bar.findChild<QLabel *>(QStringLiteral("label_rgba"));
        QVERIFY(label->styleSheet().contains(QStringLiteral("font-size: %1px").arg(s->labelPx)));
        QVERIFY(bar.findChild<QSlider *>(QStringLiteral("horizontalSlider"))
                    ->styleSheet()
                    .contains(QStringLiteral("width: %1px").arg(s->groove)));
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
        QCOMPARE(english.translate("DrawPenStyleToolBar", "str_opacity"), QStringLiteral("Opacity"));
        // The picture is optional: without this variable the block is skipped. The screen width in
        // the file name differs for each table row, so runs on different screens do not overwrite
        // one another.
        const QByteArray dir = qgetenv("NORTAVIA_SHOT_DIR");
        if (!dir.isEmpty()) {
            QCoreApplication::installTranslator(&english);
            DrawPenStyleToolBar english_bar; // texts are taken when the form is built
            QCOMPARE(english_bar.findChild<QLabel *>(QStringLiteral("label_rgba"))->text(), QStringLiteral("Opacity"));
            english_bar.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/penstyle_%1.png").arg(size.width()));
            QCoreApplication::removeTranslator(&english);
        }
    }

    // translate() gives an empty string when an entry is missing, and a text equal to its own key
    // would show up raw in the panel, so both are refused. The language code is the failure
    // message.
    void textsInEveryLanguage()
    {
        for (const char *code : {"en", "es", "id", "ja", "pl", "pt", "ru", "tw", "vi", "zh"}) {
            QTranslator t;
            QVERIFY2(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))), code);
            const QString text = t.translate("DrawPenStyleToolBar", "str_opacity");
            QVERIFY2(!text.isEmpty() && text != QLatin1String("str_opacity"), code);
        }
    }
};

// Builds the application object and runs the class above. As the class is declared in this source
// file, its moc output is included after it.
QTEST_MAIN(TestPenStyle)
#include "tst_penstyle.moc"
