// Sizes that follow the primary screen: the screen factors, the combo box's
// sheets, the slider's sheet and the widget button's state sheets. The same
// program runs on X servers of several sizes; each has its row of expectations.
#include "widgets/StyleAdapter.h"
#include "widgets/VCombobox.h"
#include "widgets/VSlider.h"
#include "widgets/VWidgetButton.h"
#include "widgets/screenfactor.h"
#include "tests/support/hangbound.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include "tests/support/x11undef.h"

namespace {

// One row of expectations for one screen size. The pixel values are the finished, rounded results,
// so the tests compare with them and don't repeat the scaling.
struct Expected {
    QSize screen;
    float horizontal, vertical;
    // combo box: font, border, radius, arrow height, arrow width, item marker
    int font, border, radius, arrowHeight, arrowWidth, marker;
    // slider: groove height, radius, handle width
    int a6, a3, a13;
    // widget button: radius and border widths of the worked example
    int tileRadius, tileBorder;
};

// At 2560 x 1440 the factor is 1.333: 18 becomes 24, 25 becomes 33, 5 becomes 7 and 1 stays 1. The
// upright 1080 x 1920 screen expects factor 1 both ways, not 0.56 and 1.78, so its row repeats
// that of 1920 x 1080.
const Expected kExpected[] = {
    {QSize(1920, 1080), 1.0f, 1.0f, 18, 1, 5, 25, 25, 6, 6, 3, 13, 12, 3},
    {QSize(2560, 1440), 2560 / 1920.0f, 1440 / 1080.0f, 24, 1, 7, 33, 33, 8, 8, 4, 17, 16, 4},
    {QSize(1080, 1920), 1.0f, 1.0f, 18, 1, 5, 25, 25, 6, 6, 3, 13, 12, 3},
    {QSize(3840, 2160), 2.0f, 2.0f, 36, 2, 10, 50, 50, 12, 12, 6, 26, 24, 6},
};

// Only an exact match of width and height counts. Another size gives null, which initTestCase
// turns into a failure.
const Expected *expectedForThisScreen()
{
    const QSize s = QGuiApplication::primaryScreen()->geometry().size();
    for (const Expected &e : kExpected)
        if (e.screen == s)
            return &e;
    return nullptr;
}

// The fragment ends in a semicolon and has no braces, so it can be put in the middle of different
// rules.
QString font(int px)
{
    return QStringLiteral("color:black;font-size:%1px;font-weight:normal;font-family:\"微软雅黑\";").arg(px);
}

// The sheets are compared as whole strings, so the order of the declarations and each space
// matter. For the name "box" at 1920 x 1080 the result begins with
// QComboBox#box{outline:none;border:1px solid gray;border-radius:5px; while an empty name gives
// the bare QComboBox selector, which has no # part.
QString boxSheet(const QString &n, const Expected &e)
{
    const QString sel = n.isEmpty() ? QStringLiteral("QComboBox") : QStringLiteral("QComboBox#") + n;
    return sel + QStringLiteral("{outline:none;border:%1px solid gray;border-radius:%2px;background:#E7E7E7;")
                     .arg(e.border)
                     .arg(e.radius) +
           font(e.font) + QStringLiteral("padding:0px 0px 2px 8px;}") + sel +
           QStringLiteral("::drop-down{width:%1px;background:transparent;}").arg(e.arrowWidth) + sel +
           QStringLiteral("::down-arrow{height:%1px;width:%2px;image:url(:/res/ic_v4_guide_hide_black_normal.png);}")
               .arg(e.arrowHeight)
               .arg(e.arrowWidth);
}

// Unlike the box, the list has no special case for an empty name: the selector is then
// QListView#ListView, in step with the object name the view is given.
QString listSheet(const QString &n, const Expected &e)
{
    const QString sel = QStringLiteral("QListView#") + n + QStringLiteral("ListView");
    const QString marker = QStringLiteral("border-left:%1px solid transparent;outline:none;").arg(e.marker);
    // Shared by the selected and the hovered item, which must look the same. It includes the
    // closing brace, so the rule is complete once its selector is put in front.
    const QString hover = marker + font(e.font) + QStringLiteral("background:#CDE8FF;padding:2px 0px 2px 0px;}");
    return sel + QStringLiteral("{") + font(e.font) + QStringLiteral("outline:none;}") + sel + QStringLiteral("::item{") +
           marker + QStringLiteral("padding:2px 0px 2px 0px;}") + sel + QStringLiteral("::item:selected{") + hover +
           sel + QStringLiteral("::item:hover{") + hover;
}

} // namespace

class TestScreenScaled : public QObject {
    Q_OBJECT
    const Expected *e = nullptr;

private slots:
    void initTestCase()
    {
        // The other tests dereference e without a check. That holds because a failure in
        // initTestCase keeps them from running.
        e = expectedForThisScreen();
        QVERIFY2(e, "no expectations for this screen size");
    }

    void screenFactors()
    {
        QCOMPARE(horizontalScreenFactor(), e->horizontal);
        QCOMPARE(verticalScreenFactor(), e->vertical);
        QCOMPARE(screenWidthScaled(6), e->a6);
        QWidget w;
        // The widget has never been shown, and still its factors must equal those of the primary
        // screen.
        const ScreenFactors own = ownScreenFactors(&w);
        QCOMPARE(own.horizontal, e->horizontal);
        QCOMPARE(own.vertical, e->vertical);
    }

    void comboBoxSheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("named") << "box";
        QTest::newRow("unnamed") << "";
    }
    void comboBoxSheets()
    {
        QFETCH(QString, name);
        VCombobox box;
        // The name has to be set before applyStyleSheet, which builds the selectors and the view's
        // object name from it.
        box.setObjectName(name);
        // The meta-object is that of QComboBox, so a lookup by class name doesn't see VCombobox,
        // and the sheet's QComboBox selector fits.
        QCOMPARE(box.metaObject()->className(), "QComboBox");
        QCOMPARE(box.styleSheet(), QString());  // nothing before applyStyleSheet
        box.applyStyleSheet();
        QCOMPARE(box.view()->objectName(), name + QStringLiteral("ListView"));
        QCOMPARE(box.styleSheet(), boxSheet(name, *e));
        QCOMPARE(box.view()->styleSheet(), listSheet(name, *e));
        // A second call must replace the sheet, not add to it; the slider further down behaves
        // differently.
        box.applyStyleSheet();  // the same again
        QCOMPARE(box.styleSheet(), boxSheet(name, *e));
    }

    void comboBoxLooksAsComposed()
    {
        QWidget window;
        auto *box = new VCombobox(&window);
        box->setObjectName(QStringLiteral("box"));
        box->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        box->setGeometry(10, 10, 300, 60);
        box->applyStyleSheet();
        window.resize(320, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, hang::kBoundMs));
        // Comparing strings can't show that Qt accepts the sheet, so this looks at a painted
        // pixel. At x 4 it is past the widest border, 2 pixels, and still within the 8 pixels of
        // left padding.
        const QImage picture = box->grab().toImage();
        // Inside the border, left of the text: the box's own background.
        QCOMPARE(picture.pixelColor(4, picture.height() - 6).name(), QStringLiteral("#e7e7e7"));
        // An image that a style sheet can't load raises no error in the test, so the arrow's
        // resource path is checked by itself.
        QVERIFY(!QPixmap(QStringLiteral(":/res/ic_v4_guide_hide_black_normal.png")).isNull());
    }

    void comboBoxWheelScrollsTheParent()
    {
        QScrollArea area;
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *box = new VCombobox;
        box->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // The middle of three entries, so a wheel step taken by the box would change the index in
        // either direction.
        box->setCurrentIndex(1);
        layout->addWidget(box);
        // Makes the content far taller than the 200 pixels of the area; without it the scroll bar
        // would have no range and could not move.
        layout->addSpacing(3000);
        area.setWidget(content);
        area.resize(300, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, hang::kBoundMs));
        // A real wheel turn (button 5: down) with the pointer over the box.
        const QPoint at = box->mapToGlobal(box->rect().center());
        Display *dpy = QX11Info::display();
        // The events go through the X server, so they take the same way as a real mouse and are
        // delivered to whatever lies under the pointer. That is why the pointer is moved first; -1
        // means the screen it is already on.
        XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), 0);
        XTestFakeButtonEvent(dpy, 5, True, 0);
        XTestFakeButtonEvent(dpy, 5, False, 0);
        // Xlib buffers requests, so without the flush the events might not leave the program while
        // the test waits for them.
        XFlush(dpy);
        QTRY_VERIFY_WITH_TIMEOUT(area.verticalScrollBar()->value() > 0, hang::kBoundMs);
        // Checked after the scroll bar has moved, when the wheel step is known to have arrived.
        QCOMPARE(box->currentIndex(), 1);
    }

    void sliderSheet()
    {
        VSlider slider;
        // A slider built without an orientation is vertical, although the rules of its sheet are
        // for horizontal ones.
        QCOMPARE(slider.orientation(), Qt::Vertical);
        QCOMPARE(slider.styleSheet(), QString());  // built, not applied
        // The groove height %1 is also the radius of the handle, and %2 serves both as groove
        // radius and as negative margin, which lets the handle stand out above and below the
        // groove. At 1920 x 1080 the three values are 6, 3 and 13.
        const QString once =
            QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{background:#808080;height:%1px;"
                           "border-radius:%2px;}QSlider::sub-page:horizontal{height:%1px;border-radius:%2px;"
                           "background:qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 #dc4b29, stop:1 "
                           "#dc4b29);}QSlider::handle:horizontal{width:%3px;margin-top:-%2px;margin-bottom:-%2px;"
                           "border-radius:%1px;background:qradialgradient(spread:pad, cx:1, cy:1, radius:1, fx:1, "
                           "fy:1,stop:0 #dc4b29, stop:1 #dc4b29);}")
                .arg(e->a6)
                .arg(e->a3)
                .arg(e->a13);
        slider.applyStyleSheet();
        // The construction built the rules once, the apply built them again.
        QCOMPARE(slider.styleSheet(), once + once);
    }

    void widgetButtonWorkedExample()
    {
        VWidgetButton tile;
        tile.setObjectName(QStringLiteral("widget_screen_mirror_body"));
        // Written in unscaled pixels: the radius 12 and border 3 become 16 and 4 at 2560 x 1440,
        // and 24 and 6 at 3840 x 2160.
        tile.setStyleSheet(QStringLiteral(
            "QWidget#widget_screen_mirror_body\n{\n\tbackground-color: #6D6D6D;\n\tborder-radius: 12px;\n"
            "\tborder:3px solid transparent;\n}\n\nQWidget#widget_screen_mirror_body:checked\n{\n"
            "\tdefault-checked:true;\n\tborder:3px solid #009EA1;\n}"));
        const QString normal = QStringLiteral("QWidget#widget_screen_mirror_body{background-color:#6D6D6D;"
                                              "border-radius:%1px;border:%2px solid transparent;}")
                                   .arg(e->tileRadius)
                                   .arg(e->tileBorder);
        // The checked sheet takes its border from the :checked block and fills in background and
        // radius from the base block. The default-checked entry doesn't appear in it; it shows in
        // the button being checkable and checked after the first paint.
        const QString checked = QStringLiteral("QWidget#widget_screen_mirror_body{border:%2px solid #009EA1;"
                                               "background-color:#6D6D6D;border-radius:%1px;}")
                                    .arg(e->tileRadius)
                                    .arg(e->tileBorder);
        tile.grab();  // the first paint splits the sheet
        QVERIFY(tile.isCheckable());
        QVERIFY(tile.isChecked());
        QCOMPARE(tile.styleSheet(), checked);
        // No paint is needed this time: the change of state swaps the sheet at once.
        tile.setChecked(false);
        QCOMPARE(tile.styleSheet(), normal);
    }

    void roundedBackgroundSheet()
    {
        QWidget w;
        w.setObjectName(QStringLiteral("w"));
        // The helper both returns the sheet and sets it on the widget, and the two comparisons
        // below check one each.
        const QString sheet = StyleAdapter::buildRoundedBackgroundSheet(&w, 6, QStringLiteral("#EEEEEE"));
        const QString expected =
            QStringLiteral("QWidget#w{background:#EEEEEE;border-radius:%1px;}").arg(qRound(6 * e->horizontal));
        QCOMPARE(sheet, expected);
        QCOMPARE(w.styleSheet(), expected);
    }
};

// Needs an X server whose primary screen has one of the sizes in kExpected.
QTEST_MAIN(TestScreenScaled)
#include "tst_screen_scaled.moc"
