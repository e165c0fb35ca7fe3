// The floating ball on a real X screen under real pointer events: a click
// opens the overlay and hides the ball, a drag beyond 10 px only moves it
// (along the right edge, within the screen), showBall follows the store's
// mode, and the ball's save writes the whole screen as JPEG to the file
// chosen in the save dialog (without the ball in the picture), or nothing on
// cancel. With NORTAVIA_SHOT_DIR set, the ball is saved there as a picture.
#include "annotation/DrawDesktopToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "annotation/GlobalVarStorage.h"

#include "platform/paths.h"

#include "tests/support/hangbound.h"
#include "tests/support/xmouse.h"
#include "tests/support/widgettestutil.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

namespace {

using widgettest::kCodes;

// Answers the next save dialog the program opens: records what it shows, then
// acts on it (choose a file, or cancel).
class DialogAnswer : public QObject {
public:
    explicit DialogAnswer(std::function<void(QFileDialog *)> act) : act(std::move(act))
    {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            poll.stop();
            caption = dlg->windowTitle();
            proposed = dlg->selectedFiles().value(0);
            filters = dlg->nameFilters();
            ballVisible = DrawSuspendBall::instance()->isVisible();
            this->act(dlg);
            answered = true;
        });
        poll.start(20);
    }
    bool answered = false;
    bool ballVisible = true;
    QString caption, proposed;
    QStringList filters;

private:
    std::function<void(QFileDialog *)> act;
    QTimer poll;
};

QPoint centreOf(QWidget *w) { return w->mapToGlobal(w->rect().center()); }

} // namespace

class TestFloatingBall : public QObject {
    Q_OBJECT

    DrawSuspendBall *ball = nullptr;
    std::shared_ptr<GlobalVar> var;
    std::unique_ptr<xmouse::EventCounter> releases;
    QTemporaryDir tmp;

    // The ball at home, shown and exposed, in ball mode.
    void freshBall()
    {
        var->values->annotatorPen = 1;
        ball->slot_desktop_resize(0);
        ball->show();
        QVERIFY(QTest::qWaitForWindowExposed(ball, hang::kBoundMs));
        QTRY_COMPARE_WITH_TIMEOUT(ball->pos(), ball->home(), hang::kBoundMs);
    }

    // A left drag by delta from the ball's centre; waits until the release is handled.
    void dragBy(const QPoint &delta)
    {
        const int before = releases->count;
        const QPoint from = centreOf(ball);
        xmouse::moveTo(from);
        xmouse::button(1, true);
        for (int i = 1; i <= 4; ++i)
            xmouse::moveTo(from + delta * i / 4);
        xmouse::button(1, false);
        QTRY_COMPARE_WITH_TIMEOUT(releases->count, before + 1, hang::kBoundMs);
    }

private slots:
    void initTestCase()
    {
        ball = DrawSuspendBall::instance();
        var = GlobalVarStorage::instance()->getGlobalVar();
        releases = std::make_unique<xmouse::EventCounter>(ball, QEvent::MouseButtonRelease);
        QVERIFY(ball->isHidden()); // hidden until first shown
        QVERIFY(ball->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(ball->testAttribute(Qt::WA_TranslucentBackground));
    }

    void clickOpensOverlay()
    {
        freshBall();
        const QByteArray dir = qgetenv("NORTAVIA_SHOT_DIR");
        if (!dir.isEmpty())
            ball->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/ball.png"));
        QSignalSpy open(ball, SIGNAL(signalLocalShowDraw(bool)));
        xmouse::click(centreOf(ball));
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 1, hang::kBoundMs);
        QCOMPARE(open.at(0).at(0).toBool(), true);
        QVERIFY(ball->isHidden());
    }

    void clickOrDrag_data()
    {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("movedBy"); // vertical, when it does not open
        QTest::newRow("still") << QPoint(0, 0) << true << 0;
        QTest::newRow("10 down") << QPoint(0, 10) << true << 0;
        QTest::newRow("10 up") << QPoint(0, -10) << true << 0;
        QTest::newRow("11 down") << QPoint(0, 11) << false << 11;
        QTest::newRow("11 up") << QPoint(0, -11) << false << -11;
        QTest::newRow("200 up") << QPoint(0, -200) << false << -200;
        // Sideways the ball keeps to the edge, so this is still a click.
        QTest::newRow("40 left") << QPoint(-40, 0) << true << 0;
    }
    void clickOrDrag()
    {
        QFETCH(QPoint, delta);
        QFETCH(bool, opens);
        QFETCH(int, movedBy);
        freshBall();
        const QPoint home = ball->pos();
        QSignalSpy open(ball, SIGNAL(signalLocalShowDraw(bool)));
        dragBy(delta);
        QCOMPARE(open.count(), opens ? 1 : 0);
        QCOMPARE(ball->isVisible(), !opens);
        if (!opens)
            QCOMPARE(ball->pos(), QPoint(home.x(), home.y() + movedBy));
    }

    void dragStopsAtTheEdges()
    {
        freshBall();
        const QPoint home = ball->pos();
        QSignalSpy open(ball, SIGNAL(signalLocalShowDraw(bool)));
        dragBy(QPoint(-300, -2000));
        QCOMPARE(ball->pos(), QPoint(home.x(), 0));
        dragBy(QPoint(0, 3000));
        QCOMPARE(ball->pos(), QPoint(home.x(), ball->rangeMaxY()));
        QCOMPARE(open.count(), 0);
        // A desktop resize brings it home.
        QVERIFY(QMetaObject::invokeMethod(QApplication::desktop(), "resized", Q_ARG(int, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(ball->pos(), ball->home(), hang::kBoundMs);
        // Hiding and showing keeps its place.
        dragBy(QPoint(0, -100));
        const QPoint dragged = ball->pos();
        ball->showBall(false);
        ball->showBall(true);
        QVERIFY(QTest::qWaitForWindowExposed(ball, hang::kBoundMs));
        QCOMPARE(ball->pos(), dragged);
    }

    void rightReleaseOpens()
    {
        freshBall();
        QSignalSpy open(ball, SIGNAL(signalLocalShowDraw(bool)));
        xmouse::click(centreOf(ball)); // a left click: no drag since this press
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 1, hang::kBoundMs);
        freshBall();
        xmouse::click(centreOf(ball), 3);
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 2, hang::kBoundMs);
        QVERIFY(ball->isHidden());
    }

    void showBallByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("startShown");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<int>("hiddenBars");
        QTest::newRow("ball mode, show") << 1 << false << true << true << 0;
        QTest::newRow("ball mode, hide") << 1 << true << false << false << 0;
        QTest::newRow("mode 2, show") << 2 << false << true << true << 0;
        QTest::newRow("mode 2, hide") << 2 << true << false << false << 0;
        QTest::newRow("no-ball mode, show") << 0 << false << true << false << 1;
        QTest::newRow("no-ball mode, hide") << 0 << true << false << false << 1;
    }
    void showBallByMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, startShown);
        QFETCH(bool, show);
        QFETCH(bool, shownAfter);
        QFETCH(int, hiddenBars);
        var->values->annotatorPen = 1;
        ball->setVisible(startShown);
        var->values->annotatorPen = mode;
        QSignalSpy bars(ball, SIGNAL(allTollBarHidden()));
        ball->showBall(show);
        QCOMPARE(ball->isVisible(), shownAfter);
        QCOMPARE(bars.count(), hiddenBars);
        QVERIFY(!ball->desktopPopup()->isVisible());
        var->values->annotatorPen = 1;
        ball->hide();
    }

    void saveWritesJpeg()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&english);

        // A flat green backdrop under the ball: the picture must show it where the ball was.
        QWidget backdrop(nullptr, Qt::FramelessWindowHint);
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop.setStyleSheet(QStringLiteral("background-color: #00FF00;"));
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop, hang::kBoundMs));
        freshBall();
        ball->raise();
        const QPoint ballCentre = centreOf(ball);

        const QString target = tmp.path() + QStringLiteral("/chosen.png"); // any extension: JPEG data
        DialogAnswer answer([&](QFileDialog *dlg) {
            dlg->selectFile(target);
            QMetaObject::invokeMethod(dlg, "accept");
        });
        ball->slot_desktop_save();
        QVERIFY(ball->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ball->isVisible(), hang::kBoundMs);
        QVERIFY(!answer.ballVisible);
        // The system's own caption and filter, untranslated under a translator.
        QCOMPARE(answer.caption, QStringLiteral("VimblyBoard"));
        QCOMPARE(answer.filters, QStringList{QStringLiteral("jpg File (*.jpg)")});
        const QString dir = platform::annotationPictureDir();
        QVERIFY(QDir(dir).exists()); // made for the proposal
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(dir)
                                    + QStringLiteral("VimblyBoard_\\d{8}_\\d{6}\\.jpg$"))
                     .match(ball->lastSavePath())
                     .hasMatch(),
                 qPrintable(ball->lastSavePath()));
        QCOMPARE(QFileInfo(answer.proposed).fileName(), QFileInfo(ball->lastSavePath()).fileName());

        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(3), QByteArray("\xFF\xD8\xFF", 3));
        f.close();
        QImageReader reader(target);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage picture = reader.read();
        QCOMPARE(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
        const QColor at = picture.pixelColor(ballCentre);
        QVERIFY2(at.green() > 200 && at.red() < 60 && at.blue() < 60, qPrintable(at.name()));
        QCoreApplication::removeTranslator(&english);
        ball->hide();
    }

    void cancelWritesNothing()
    {
        freshBall();
        const QString dir = platform::annotationPictureDir();
        const QStringList before = QDir(dir).entryList(QDir::Files);
        const QStringList tmpBefore = QDir(tmp.path()).entryList(QDir::Files);
        DialogAnswer answer([](QFileDialog *dlg) { dlg->reject(); });
        ball->slot_desktop_save();
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ball->isVisible(), hang::kBoundMs);
        QCOMPARE(QDir(dir).entryList(QDir::Files), before);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), tmpBefore);
        QVERIFY(!ball->desktopPopup()->isVisible());
        ball->hide();
    }

    // The save dialog's caption and filter are the system's own words: no
    // language carries a text of its own for them.
    void saveTextsStayAsTheyStand()
    {
        for (const char *code : kCodes) {
            QTranslator t;
            QVERIFY2(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))), code);
            for (const char *source : {"VimblyBoard", "jpg File (*.jpg)"})
                QVERIFY2(t.translate("AnnotationSave", source).isEmpty(), code);
        }
    }
};

QTEST_MAIN(TestFloatingBall)
#include "tst_floatingball.moc"
