// The frame the dialogs share: the sizing rule as a table of screens, the
// constructed dialogs' sizes, flags and fonts on the screen this test runs
// on, and the painted body and shadow.
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogChangeName.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "platform/displaygeometry.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

using dialogframe::Design;

// Lets QTest::addColumn and QFETCH carry a Design in a test row, which they store by meta type.
// The macro has to stand at global scope, so it names the type in full instead of moving into a
// namespace.
Q_DECLARE_METATYPE(dialogframe::Design)

namespace {

// Looks the child up by object name at any depth. A missing child gives -1, and so does a font
// whose size was set in points, so either case fails against the positive sizes in the table.
int pixelSize(QWidget *dialog, const char *name)
{
    QWidget *w = dialog->findChild<QWidget *>(QLatin1String(name));
    return w ? w->font().pixelSize() : -1;
}

} // namespace

// Qt Test runs the private slots in order and calls each _data slot before its test, once for all
// its rows. sizing() and fontScale() check geometryFor() with screen lengths passed in, so they
// cover screens this machine lacks; constructed() and painting() build real dialogs and depend on
// the actual screen.
class TestDialogFrame : public QObject {
    Q_OBJECT

private slots:
    void sizing_data()
    {
        // Values are streamed into a row in the order of these columns, and sizing() fetches them
        // by the same names and types. The content width leaves out the 10 pixel margin on each
        // side, so every expected width is content plus 20: 399 gives 419.
        QTest::addColumn<Design>("design");
        QTest::addColumn<int>("longer");
        QTest::addColumn<int>("content");
        QTest::addColumn<QSize>("size");
        // On a 1920 screen every dialog has its design size.
        const struct {
            const char *name;
            Design d;
            QSize size;
        } design1920[] = {
            {"password", dialogframe::kPassword, {320, 220}},     {"public", dialogframe::kPublic, {370, 220}},
            {"loading", dialogframe::kLoading, {320, 220}},       {"reconnect", dialogframe::kReconnect, {370, 220}},
            {"change name", dialogframe::kChangeName, {320, 340}}, {"about", dialogframe::kAbout, {400, 430}},
            {"save file", dialogframe::kSaveFile, {360, 254}},    {"shortcut", dialogframe::kShortcut, {370, 430}},
            {"key chord", dialogframe::kGetShortcut, {314, 197}}, {"check port", dialogframe::kCheckPort, {370, 220}},
        };
        // Passing minWidth as the expected content also pins the scale to exactly 1 on this
        // screen.
        for (const auto &row : design1920)
            QTest::addRow("1920 %s", row.name) << row.d << 1920 << row.d.minWidth << row.size;
        // Only the longer side counts: a portrait 1080 x 1920 screen is the same.
        QTest::newRow("2560 change name") << dialogframe::kChangeName << 2560 << 399 << QSize(419, 445);
        // Height follows the cut content width, not the screen: the 200 pixel body times 465 / 350
        // is 265.7, cut to 265, plus 20 makes 285. The password dialog has the same body height
        // but scales by 399 / 300, which gives 286.
        QTest::newRow("2560 reconnect") << dialogframe::kReconnect << 2560 << 465 << QSize(485, 285);
        QTest::newRow("2560 password") << dialogframe::kPassword << 2560 << 399 << QSize(419, 286);
        QTest::newRow("3840 change name") << dialogframe::kChangeName << 3840 << 599 << QSize(619, 658);
        QTest::newRow("3840 reconnect") << dialogframe::kReconnect << 3840 << 698 << QSize(718, 418);
        QTest::newRow("2560 about") << dialogframe::kAbout << 2560 << 504 << QSize(524, 563);
        QTest::newRow("3840 about") << dialogframe::kAbout << 3840 << 756 << QSize(776, 835);
        // A screen shorter than 1920 does not shrink the dialog: the content stays at its minimum
        // of 300.
        QTest::newRow("1366 password") << dialogframe::kPassword << 1366 << 300 << QSize(320, 220);
        // The key-chord dialog tests 0.15 and sizes with 0.13.
        QTest::newRow("key chord 1960") << dialogframe::kGetShortcut << 1960 << 294 << QSize(314, 197);
        // 1961 x 0.15 = 294.15 is just over the minimum of 294, so the width becomes 1961 x 0.13 =
        // 254.93, cut to 254. The dialog is thus smaller here than on a 1960 screen, where 0.15
        // gives exactly 294 and the minimum holds.
        QTest::newRow("key chord 1961") << dialogframe::kGetShortcut << 1961 << 254 << QSize(274, 172);
        QTest::newRow("key chord 2000") << dialogframe::kGetShortcut << 2000 << 260 << QSize(280, 176);
        QTest::newRow("key chord 2262") << dialogframe::kGetShortcut << 2262 << 294 << QSize(314, 197);
        QTest::newRow("key chord 2269") << dialogframe::kGetShortcut << 2269 << 294 << QSize(314, 197);
        // 2270 x 0.13 = 295.1 is the first width past 294. The height stays at 197, because 177 x
        // 295 / 294 = 177.6 is still cut to 177 before the 20 is added.
        QTest::newRow("key chord 2270") << dialogframe::kGetShortcut << 2270 << 295 << QSize(315, 197);
    }
    void sizing()
    {
        QFETCH(Design, design);
        QFETCH(int, longer);
        QFETCH(int, content);
        QFETCH(QSize, size);
        const dialogframe::Geometry g = dialogframe::geometryFor(longer, design);
        QCOMPARE(g.contentWidth, content);
        QCOMPARE(g.size, size);
        // The scale comes from the content width after cutting, so it is 399 / 300 = 1.33 at 2560
        // and not 2560 / 1920. Fonts are multiplied by it, so a change here moves the pixel sizes
        // in constructed_data() too.
        QCOMPARE(g.scale, float(double(content) / design.minWidth));
    }

    void fontScale()
    {
        // 18 px at 2560: 18 x 1.33 = 23.94, cut to 23.
        QCOMPARE(int(dialogframe::geometryFor(2560, dialogframe::kChangeName).scale * 18.0f), 23);
        QCOMPARE(int(dialogframe::geometryFor(1920, dialogframe::kChangeName).scale * 18.0f), 18);
    }

    // The dialogs as built on this screen (the test runs at 1920 x 1080 and
    // at 2560 x 1440).
    void constructed_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("tool");
        // Modality as the constructor leaves it. Showing can change it: the password dialog is not
        // modal here but is after showError().
        QTest::addColumn<bool>("modal");
        QTest::addColumn<QSize>("at1920");
        QTest::addColumn<QSize>("at2560");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("px1920");
        QTest::addColumn<int>("px2560");
        QTest::newRow("password entry") << "password" << false << false << QSize(320, 220) << QSize(419, 286)
                                        << "lineEdit" << 18 << 23;
        QTest::newRow("password hint") << "password" << false << false << QSize(320, 220) << QSize(419, 286)
                                       << "label_empty" << 14 << 18;
        QTest::newRow("password link") << "password" << false << false << QSize(320, 220) << QSize(419, 286)
                                       << "btn_reinput" << 16 << 21;
        QTest::newRow("public") << "public" << true << true << QSize(370, 220) << QSize(485, 285) << "label_msg_msg"
                                << 16 << 21;
        QTest::newRow("loading") << "loading" << true << true << QSize(320, 220) << QSize(419, 286)
                                 << "btn_cancel_request" << 16 << 21;
        QTest::newRow("reconnect") << "reconnect" << true << false << QSize(370, 220) << QSize(485, 285)
                                   << "label_request_msg" << 16 << 21;
        QTest::newRow("change name") << "change name" << false << false << QSize(320, 340) << QSize(419, 445)
                                     << "label_name" << 18 << 23;
        QTest::newRow("about title") << "about" << false << false << QSize(400, 430) << QSize(524, 563)
                                     << "label_title" << 16 << 21;
        QTest::newRow("about name") << "about" << false << false << QSize(400, 430) << QSize(524, 563)
                                    << "label_vimbly" << 18 << 23;
        // The about dialog scales by 504 / 380 = 1.326, so 12 pixels become 15.9 and are cut to
        // 15.
        QTest::newRow("about version") << "about" << false << false << QSize(400, 430) << QSize(524, 563)
                                       << "label_ver" << 12 << 15;
        QTest::newRow("about update") << "about" << false << false << QSize(400, 430) << QSize(524, 563)
                                      << "btn_update" << 12 << 15;
        QTest::newRow("change name tip") << "change name" << false << false << QSize(320, 340) << QSize(419, 445)
                                         << "label_tip" << 14 << 18;
    }
    void constructed()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, tool);
        QFETCH(bool, modal);
        QFETCH(QSize, at1920);
        QFETCH(QSize, at2560);
        QFETCH(QString, widget);
        QFETCH(int, px1920);
        QFETCH(int, px2560);
        const int longer = getScreenLongerSide();
        // The table has expected values for these two lengths only. On another screen each row
        // stops here and reports the length found.
        QVERIFY2(longer == 1920 || longer == 2560, qPrintable(QString::number(longer)));

        // Owned by a smart pointer because a failing QCOMPARE returns from the function at once,
        // and the dialog must still be deleted. The last branch takes any name not matched above,
        // so a new dialog needs its own branch or its rows will test DialogChangeName.
        std::unique_ptr<QDialog> d;
        if (dialog == QLatin1String("password"))
            d.reset(new DialogPassword);
        else if (dialog == QLatin1String("public"))
            d.reset(new DialogPublic);
        else if (dialog == QLatin1String("loading"))
            d.reset(new DialogLoading);
        else if (dialog == QLatin1String("reconnect"))
            d.reset(new DialogReconnect);
        else if (dialog == QLatin1String("about"))
            d.reset(new DialogAbout);
        else
            d.reset(new DialogChangeName);

        // The dialog has not been shown, so this is the size set during construction.
        QCOMPARE(d->size(), longer == 1920 ? at1920 : at2560);
        QCOMPARE(pixelSize(d.get(), qPrintable(widget)), longer == 1920 ? px1920 : px2560);
        // Relies on the comparison above: a missing child gives -1 there and ends the test before
        // this pointer is used.
        QCOMPARE(d->findChild<QWidget *>(widget)->font().weight(), int(QFont::Normal));

        const Qt::WindowFlags hints = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                                      | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                      | Qt::WindowStaysOnTopHint;
        // Masking with the hints requires all five but lets a dialog carry further flags.
        QCOMPARE(d->windowFlags() & hints, hints);
        // The window type is compared as a whole because the values share bits: Qt::Tool contains
        // the Qt::Window bit, so testing that bit alone could not tell them apart. Plain
        // Qt::Dialog, the usual type of a QDialog, fails as well.
        QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, tool ? Qt::Tool : Qt::Window);
        QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(d->isWindow());
        QVERIFY(d->isHidden());
        QCOMPARE(d->isModal(), modal);
    }

    // White body 10 pixels in from every edge, ten fading outlines outside it.
    void painting()
    {
        DialogReconnect dialog;
        const int w = dialog.width();
        const int h = dialog.height();
        QImage image(dialog.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the half-transparent shadow would blend with
        // them and spoil the alpha checks.
        image.fill(Qt::transparent);
        // The empty flags replace the default, which also draws the window background and the
        // children. Only the dialog's own painting lands in the image, so no label or button
        // covers the sampled points. The empty region means the whole widget.
        dialog.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

        auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
        const int midY = h / 2;
        const int midX = w / 2;
        // The body spans 10 to w - 11 across and 10 to h - 11 down, so 11 and w - 12 lie one pixel
        // inside it, clear of the innermost outline. At 370 x 220 the far corner tested is (358,
        // 208).
        for (const QPoint &p : {QPoint(11, 11), QPoint(w - 12, h - 12), QPoint(midX, midY), QPoint(11, h - 12)})
            QCOMPARE(image.pixel(p), qRgba(255, 255, 255, 255));
        // The body's edge pixels, under the innermost outline, stay nearly white.
        for (const QPoint &p : {QPoint(10, midY), QPoint(w - 11, midY), QPoint(midX, 10), QPoint(midX, h - 11)}) {
            QCOMPARE(alpha(p.x(), p.y()), 255);
            // Allows the outline to darken white by at most 15 of 255 levels; the message gives
            // the red value found.
            QVERIFY2(qRed(image.pixel(p)) >= 240, qPrintable(QString::number(qRed(image.pixel(p)))));
        }
        // The shadow: grey, fading outwards on every side, gone at the edge.
        QVERIFY(alpha(9, midY) > alpha(6, midY));
        QVERIFY(alpha(6, midY) > alpha(3, midY));
        QVERIFY(alpha(3, midY) > 0);
        // One level of alpha is tolerated at the outermost pixel, so the fade need not reach
        // exactly zero.
        QVERIFY(alpha(0, midY) <= 1);
        QVERIFY(alpha(midX, h - 1) <= 1);
        // Mirrors the left side: w - 4 is as far from the right edge as 3 is from the left, and w
        // - 10 matches 9.
        QVERIFY(alpha(w - 4, midY) > 0 && alpha(w - 4, midY) < alpha(w - 10, midY));
        QVERIFY(alpha(midX, 3) > 0 && alpha(midX, 3) < alpha(midX, 9));
        // The shadow's colour is pure black; it looks grey only through its partial alpha.
        QCOMPARE(qRed(image.pixel(5, midY)), 0);
        // Square corners: the body's corner is as white as its middle.
        QCOMPARE(image.pixel(11, 11), image.pixel(midX, midY));
    }
};

// Supplies main() with a QApplication, which must exist before any of the dialogs is built.
QTEST_MAIN(TestDialogFrame)
#include "tst_dialog_frame.moc"
