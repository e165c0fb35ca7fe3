// The main window offscreen: its form and size, the pages that discovery
// batches and the device list's prune switch, the address entry with its
// history popup and the connect helper, the volume popup and the frame.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/HistoryWidget.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/IPConnectHistoryItem.h"
#include "mainwindow/IPConnectHistoryListView.h"
#include "mainwindow/IPConnectHistoryWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/widget_voice.h"
#include "platform/paths.h"
#include "tests/support/hangbound.h"
#include "widgets/MyLineEdit.h"
#include "widgets/MySlider.h"

#include <QApplication>
#include <QCollator>
#include <QDialog>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QDialog>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

namespace {
MdnsDeviceInfo dev(const QString &name, const QString &ip, const QString &feature = QStringLiteral("0x40"))
{
    MdnsDeviceInfo d;
    d.name = name;
    d.ip = ip;
    d.feature = feature;
    return d;
}

// As discovery hands it over: a heap list that the window takes.
void *batch(const MdnsDeviceList &list)
{
    return new MdnsDeviceList(list);
}

QStringList shownNames(VimblyDeviceListView *view)
{
    QStringList out;
    for (const MdnsDeviceInfo &d : view->entries())
        out << d.name;
    return out;
}

int page(VimblyClientMain &w)
{
    return w.findChild<QStackedWidget *>("stackedWidget")->currentIndex();
}
} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void constructs();
    void discoveryPages();
    void addressEntry();
    void addressEntryCaret_data();
    void addressEntryCaret();
    void historyPopup();
    void volumePopup();
    void frame();
};

void TstMainWindow::init()
{
    DeviceDirectory::instance()->clear();
    QFile::remove(platform::nortaviaIniPath());
    QFile::remove(platform::settingsIniPath());
    IPConnectDataHelper::instance()->reload();
}

void TstMainWindow::constructs()
{
    VimblyClientMain w;
    // The offscreen screen is 800 x 600: the panel stays at its 860 minimum.
    QCOMPARE(w.size(), QSize(880, 800));
    QCOMPARE(w.scale(), 1.0f);
    QCOMPARE(page(w), 0);
    QCOMPARE(w.objectName(), QStringLiteral("VimblyClientMain"));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    const char *names[] = {
        "centralwidget", "widget_shadow", "widget_main", "widget_main_title", "label_title", "btn_min", "btn_close",
        "widget_2", "stackedWidget", "page_not_find_device", "widget_not_found", "btn_settings", "page_devices",
        "widget_devices", "btn_settings_2", "page_connected", "widget_connected_title", "widget_7",
        "label_connect_to", "widget_15", "label_name", "label_ip", "widget_16", "label_signal", "widget_12",
        "btn_fullscreen", "label_fullscreen", "btn_shortcut", "label_shortcut", "btn_disconnect_device",
        "label_disconnect", "widget_connected_content", "widget_6", "widget_tv", "label_connected_state",
        "widget_preview_button", "widget_connectedPage_main_bottom", "btn_screen_share", "widget_tv_mirror",
        "btn_tv_mirror", "widget_connectedPage_share_bottom", "btn_share_pause", "btn_share_stop", "widget_8",
        "label_source", "btn_mirror_select_text", "btn_mirror_select", "widget_tvmirror_extend", "widget_9",
        "btn_settings_3", "widget_17", "btn_doc", "btn_draw", "widget_10", "btn_camera", "widget_11", "btn_group",
        "btn_voice", "page_loading", "label_loading",
        // the device pages and the popups inside the window
        "DevicesWidget", "DevieceNotFoundWidget", "HistoryWidget", "IPConnectHistoryWidget", "widget_voice",
        "listWidget", "lineEdit_pincode", "btn_enter", "label_empty", "label_ssid", "label_devices_title",
        "btn_refresh_devices", "label_find_device_gif", "label_connect_same_net", "label_current_net",
        "slider_voice", "labelVol",
    };
    for (const char *name : names)
        QVERIFY2(w.findChild<QWidget *>(name), name);
    QCOMPARE(w.findChild<QLabel *>("label_title")->text(), QStringLiteral("Vimbly")); // English comes with the translation
    QVERIFY(w.findChild<QWidget *>("btn_group")->isHidden());
    QVERIFY(w.findChild<QWidget *>("label_signal")->isHidden());
    QVERIFY(w.findChild<QWidget *>("widget_connectedPage_share_bottom")->isHidden());
    QCOMPARE(w.findChild<QWidget *>("btn_shortcut")->size(), QSize(40, 40));
    QCOMPARE(w.findChild<QLabel *>("label_loading")->font().pixelSize(), 20);
    QCOMPARE(w.devicesWidget()->size(), QSize(860, 590));
    QCOMPARE(w.historyWidget()->pos(), QPoint(0, -1000));
    QVERIFY(w.ipHistoryWidget()->isHidden());
    QVERIFY(!w.findChild<QPushButton *>("btn_camera")->isEnabled());
    QCOMPARE(w.findChild<QPushButton *>("btn_share_stop")->toolTip(), QStringLiteral("stop cast (Ctrl+E)"));
    // Prune tick every 10 s from construction.
    QVERIFY(w.devicesWidget()->refreshTimer()->isActive());
    QCOMPARE(w.devicesWidget()->refreshTimer()->interval(), 10000);
    QCOMPARE(w.dialogPos(w.voiceWidget()), QPoint(w.x() + (880 - 56) / 2, int(w.y() + (800 - 150 - 180) * 0.5)));
}

void TstMainWindow::discoveryPages()
{
    VimblyClientMain w;
    VimblyDeviceListView *view = w.devicesWidget()->listView();
    QSignalSpy empty(w.devicesWidget(), &DevicesWidget::signalShowEmpty);

    w.deviceAvailibleList(batch({dev("B", "192.0.2.2")}));
    QCOMPARE(page(w), 1); // the first batch shows the list
    w.deviceAvailibleList(batch({dev("a", "192.0.2.3"), dev("B", "192.0.2.2")}));
    w.deviceAvailibleList(batch({dev("A", "192.0.2.4"), dev("a", "192.0.2.3")}));
    QStringList expected{"B", "a", "A"};
    QCollator collator{QLocale(QLocale::Chinese, QLocale::AnyCountry)};
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const QString &x, const QString &y) { return collator.compare(x, y) < 0; });
    QCOMPARE(shownNames(view), expected);
    QCOMPARE(view->count(), 3);

    // A rename moves its row to the new name's place, in the same merge.
    w.deviceAvailibleList(batch({dev("Zebra", "192.0.2.2")}));
    QCOMPARE(view->count(), 3);
    QCOMPARE(shownNames(view).last(), QStringLiteral("Zebra"));

    // A batch on another page merges without changing it.
    w.findChild<QStackedWidget *>("stackedWidget")->setCurrentIndex(2);
    w.deviceAvailibleList(batch({dev("C", "192.0.2.5")}));
    QCOMPARE(page(w), 2);
    QCOMPARE(view->count(), 4);
    w.showEmptyEvent(); // the connected page stays
    QCOMPARE(page(w), 2);
    w.findChild<QStackedWidget *>("stackedWidget")->setCurrentIndex(1);

    // Receivers that stop answering go at the prune after the one that last saw them.
    w.devicesWidget()->clearUselessDevices();
    QCOMPARE(view->count(), 4);
    QCOMPARE(empty.count(), 0);
    w.deviceAvailibleList(batch({dev("C", "192.0.2.5")}));
    w.devicesWidget()->clearUselessDevices();
    QCOMPARE(shownNames(view), QStringList{"C"});
    w.devicesWidget()->clearUselessDevices();
    QCOMPARE(view->count(), 0);
    QCOMPARE(empty.count(), 1);
    QCOMPARE(page(w), 0); // the empty page shows
    w.devicesWidget()->clearUselessDevices();
    QCOMPARE(empty.count(), 2); // once per tick while empty

    // Refresh empties at once and restarts the tick; pausing stops pruning.
    w.deviceAvailibleList(batch({dev("D", "192.0.2.6")}));
    QCOMPARE(page(w), 1);
    w.devicesWidget()->refreshDevices();
    QVERIFY(w.devicesWidget()->isEmpty());
    QVERIFY(w.devicesWidget()->refreshTimer()->isActive());
    w.devicesWidget()->setRefreshPaused(true);
    QVERIFY(!w.devicesWidget()->refreshTimer()->isActive());
    w.devicesWidget()->setRefreshPaused(false);
    QVERIFY(w.devicesWidget()->refreshTimer()->isActive());
}

void TstMainWindow::addressEntry()
{
    // Not a first start: its client-name dialog would hold the keys.
    saveClientName(QStringLiteral("Test PC"));
    VimblyClientMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w, hang::kBoundMs));
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    QSignalSpy popup(helper, &ConnectServerHelper::showIPConnectHistorySignal);
    QSignalSpy hidden(helper, &ConnectServerHelper::hideIPConnectHistorySignal);
    QSignalSpy attempts(helper, &ConnectServerHelper::connecttingSignal);
    QSignalSpy rejected(helper, &ConnectServerHelper::signalIPError);

    auto *field = w.notFoundWidget()->findChild<MyLineEdit *>("lineEdit_pincode");
    auto *emptyLine = w.notFoundWidget()->findChild<QLabel *>("label_empty");
    auto *enter = w.notFoundWidget()->findChild<QPushButton *>("btn_enter");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    popup.clear();

    // Return in an empty field: the hint shows and the focus goes to the button.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(emptyLine->isVisible());
    QVERIFY(enter->hasFocus());
    QCOMPARE(attempts.count(), 0);
    QCOMPARE(hidden.count(), 1);

    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(!emptyLine->isVisible()); // focus in hides it
    popup.clear();
    QTest::keyClicks(field, "abc");
    QCOMPARE(field->text(), QStringLiteral("ABC"));
    QCOMPARE(field->cursorPosition(), 3);
    QStringList asked;
    for (const QList<QVariant> &args : popup)
        asked << args.at(0).toString();
    QCOMPARE(asked, (QStringList{"A", "AB", "ABC"}));

    // The validator keeps out a space, a colon and a sixteenth character.
    QTest::keyClicks(field, " :");
    QCOMPARE(field->text(), QStringLiteral("ABC"));
    field->setText("123456789012345");
    QTest::keyClicks(field, "6");
    QCOMPARE(field->text(), QStringLiteral("123456789012345"));
    field->setText("ABC");

    // Return submits once to the helper, which takes the text (and refuses it).
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(attempts.count(), 1);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!field->hasFocus());
    // The window answers the rejection with the password dialog's error page.
    QDialog *error = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("DialogPassword"))
            error = qobject_cast<QDialog *>(top);
    QVERIFY(error);
    error->reject();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w, hang::kBoundMs));

    // clearInput asks for the popup only while the field is in use: with the
    // focus elsewhere nothing; with the focus there, every remembered address.
    // focusCurrentInput gives the field the focus, the caret at the end of its
    // kept text, and opens no popup.
    popup.clear();
    QVERIFY(!field->hasFocus());
    field->setText("AB");
    w.notFoundWidget()->clearInput();
    QCOMPARE(popup.count(), 0);
    field->setText("ABC");
    field->setSelection(0, 2);
    popup.clear();
    w.focusCurrentInput();
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("ABC"));
    QCOMPARE(field->cursorPosition(), 3);
    QVERIFY(!field->hasSelectedText());
    QCOMPARE(popup.count(), 0);
    w.notFoundWidget()->clearInput();
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup.first().at(0).toString(), QString());

    // Without a network the entry row and the hint go and the network text turns red.
    w.notFoundWidget()->setNetworkOk(false);
    QVERIFY(w.notFoundWidget()->findChild<QWidget *>("widget_pincode")->isHidden());
    QVERIFY(w.notFoundWidget()->findChild<QLabel *>("label_current_net")->styleSheet().contains("red"));
    w.notFoundWidget()->setNetworkOk(true);
    QVERIFY(!w.notFoundWidget()->findChild<QWidget *>("widget_pincode")->isHidden());
    QVERIFY(field->text().isEmpty());
}

void TstMainWindow::addressEntryCaret_data()
{
    QTest::addColumn<bool>("deviceList");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selected"); // characters selected from the caret on
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("caretAfter");
    QTest::addColumn<QStringList>("asked"); // the popup's prefixes, in order
    for (const bool list : {true, false}) {
        const char *page = list ? "device list" : "no receiver";
        QTest::addRow("%s: two letters at the start", page)
            << list << "ABCDE" << 0 << 0 << "xy" << false << "XYABCDE" << 2 << QStringList{"XABCDE", "XYABCDE"};
        QTest::addRow("%s: a letter in the middle", page)
            << list << "ABCDE" << 2 << 0 << "x" << false << "ABXCDE" << 3 << QStringList{"ABXCDE"};
        QTest::addRow("%s: a letter over a selection", page)
            << list << "ABCDE" << 1 << 2 << "x" << false << "AXDE" << 2 << QStringList{"AXDE"};
        QTest::addRow("%s: digits at the start", page)
            << list << "12345" << 0 << 0 << "99" << false << "9912345" << 2 << QStringList{"912345", "9912345"};
        QTest::addRow("%s: a capital with Shift", page)
            << list << "ABCDE" << 2 << 0 << "X" << true << "ABXCDE" << 3 << QStringList{"ABXCDE"};
        QTest::addRow("%s: letters into an empty field", page)
            << list << "" << 0 << 0 << "abc" << false << "ABC" << 3 << QStringList{"A", "AB", "ABC"};
    }
}

void TstMainWindow::addressEntryCaret()
{
    QFETCH(bool, deviceList);
    QFETCH(QString, start);
    QFETCH(int, caret);
    QFETCH(int, selected);
    QFETCH(QString, typed);
    QFETCH(bool, shift);
    QFETCH(QString, shown);
    QFETCH(int, caretAfter);
    QFETCH(QStringList, asked);

    saveClientName(QStringLiteral("Test PC"));
    VimblyClientMain w;
    if (deviceList)
        w.deviceAvailibleList(batch({dev("B", "192.0.2.2")}));
    QCOMPARE(page(w), deviceList ? 1 : 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w, hang::kBoundMs));
    QWidget *pageWidget = deviceList ? static_cast<QWidget *>(w.devicesWidget()) : w.notFoundWidget();
    auto *field = pageWidget->findChild<MyLineEdit *>("lineEdit_pincode");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->setText(start);
    if (selected > 0)
        field->setSelection(caret, selected);
    else
        field->setCursorPosition(caret);

    QSignalSpy popup(ConnectServerHelper::instance(), &ConnectServerHelper::showIPConnectHistorySignal);
    for (const QChar c : typed)
        QTest::keyClick(field, c.toLatin1(), shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(field->text(), shown);
    QCOMPARE(field->cursorPosition(), caretAfter);
    QVERIFY(!field->hasSelectedText());
    QStringList prefixes;
    for (const QList<QVariant> &args : popup)
        prefixes << args.at(0).toString();
    QCOMPARE(prefixes, asked);
}

void TstMainWindow::historyPopup()
{
    // Six distinct addresses added leave five, the oldest dropped.
    IPConnectDataHelper *store = IPConnectDataHelper::instance();
    for (int i = 1; i <= 6; ++i)
        store->add(QStringLiteral("192.0.2.%1").arg(i), i == 2 ? QString() : QStringLiteral("Room %1").arg(i));
    QCOMPARE(store->getList().size(), 5);
    QCOMPARE(store->getList().first().ip, QStringLiteral("192.0.2.2"));

    // A stored text of six records loads six.
    QSettings(platform::nortaviaIniPath(), QSettings::IniFormat)
        .setValue("other/ipConnectData",
                  "192.0.2.7&A&1^127.0.0.4&B&2^192.0.2.70&C&3^127.0.0.51&D&4^192.0.2.9&&5^192.0.2.8&A very long receiver name "
                  "that does not fit&6");
    store->reload();
    QCOMPARE(store->getList().size(), 6);

    saveClientName(QStringLiteral("Test PC"));
    VimblyClientMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    IPConnectHistoryWidget *popup = w.ipHistoryWidget();
    auto *field = w.notFoundWidget()->findChild<MyLineEdit *>("lineEdit_pincode");
    // The program's focus opens nothing; the user's click into the field
    // shows every record.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(!popup->isVisible());
    field->clearFocus();
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->pos(), QPoint(308, 556));
    IPConnectHistoryListView *rows = popup->listView();
    QCOMPARE(rows->count(), 6);
    QCOMPARE(popup->height(), 30 * 6 + 22);
    QCOMPARE(popup->width(), 264);
    QCOMPARE(rows->ipAt(0), QStringLiteral("192.0.2.8")); // newest first
    QCOMPARE(rows->ipAt(5), QStringLiteral("192.0.2.7"));
    QCOMPARE(rows->ipAt(6), QString());
    auto text = [&](int row) { return static_cast<IPConnectHistoryItem *>(rows->itemWidget(rows->item(row)))->shownText(); };
    QVERIFY2(text(0).startsWith("192.0.2.8 (A very") && text(0).endsWith(QChar(0x2026)), qPrintable(text(0)));
    QCOMPARE(text(1), QStringLiteral("192.0.2.9 ")); // no name: the address and a space
    QCOMPARE(text(2), QStringLiteral("127.0.0.51 (D)"));

    QTest::keyClicks(field, "192.0.2");
    QCOMPARE(rows->count(), 4);
    QCOMPARE(popup->height(), 30 * 4 + 22);
    QTest::keyClicks(field, ".7");
    QCOMPARE(rows->count(), 2);
    QCOMPARE(rows->ipAt(0), QStringLiteral("192.0.2.70"));
    QTest::keyClicks(field, "9");
    QVERIFY(!popup->isVisible()); // nothing matches

    // A click on a row submits that address to the current page once.
    field->clear();
    QTRY_VERIFY(popup->isVisible());
    QSignalSpy clicked(popup, &IPConnectHistoryWidget::ipClickSignal);
    QSignalSpy attempts(ConnectServerHelper::instance(), &ConnectServerHelper::connecttingSignal);
    const QRect r = rows->visualItemRect(rows->item(2));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().at(0).toString(), QStringLiteral("127.0.0.51"));
    QCOMPARE(field->text(), QStringLiteral("127.0.0.51"));
    QTRY_COMPARE(attempts.count(), 1);
    QTRY_VERIFY(!ConnectServerHelper::instance()->isBusy());

    // On the connected page the popup is only hidden.
    w.findChild<QStackedWidget *>("stackedWidget")->setCurrentIndex(2);
    w.showIPConnectHistoryEvent(QString());
    QVERIFY(!popup->isVisible());
}

void TstMainWindow::volumePopup()
{
    saveVolumeSetting(35);
    VimblyClientMain w;
    widget_voice *voice = w.voiceWidget();
    QVERIFY(voice->isHidden());
    QCOMPARE(voice->slider()->value(), 35);
    QCOMPARE(voice->valueText(), QStringLiteral("35"));
    QCOMPARE(voice->size(), QSize(56, 180)); // at scale 1 only the font changes
    QCOMPARE(voice->findChild<QLabel *>("labelVol")->font().pixelSize(), 14);
    QVERIFY(voice->windowFlags() & Qt::Popup);
    auto *button = w.findChild<QPushButton *>("btn_voice");
    QVERIFY(button->styleSheet().contains("connected_volume_btn_normal"));

    QSignalSpy moved(voice, &widget_voice::sliderMoved);
    voice->setSliderPosition(0);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.first().at(0).toInt(), 0);
    QCOMPARE(voice->valueText(), QStringLiteral("0"));
    QCOMPARE(readVolumeSetting(), 0);
    QVERIFY(button->styleSheet().contains("mute_volume_btn_normal"));
    voice->setSliderPosition(60);
    QCOMPARE(readVolumeSetting(), 60);
    QVERIFY(button->styleSheet().contains("connected_volume_btn_normal"));

    // The button opens and closes the popup; a press elsewhere closes it too.
    w.findChild<QStackedWidget *>("stackedWidget")->setCurrentIndex(2);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QMetaObject::invokeMethod(&w, "on_btn_voice_clicked");
    QVERIFY(voice->isVisible());
    QCOMPARE(voice->pos(), button->mapToGlobal(QPoint(-10, -180 - 5)));
    QMetaObject::invokeMethod(&w, "on_btn_voice_clicked");
    QVERIFY(!voice->isVisible());
    QMetaObject::invokeMethod(&w, "on_btn_voice_clicked");
    QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!voice->isVisible());
}

void TstMainWindow::frame()
{
    VimblyClientMain w;
    w.move(100, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    const QPoint start = w.pos();
    // A right press does not start a drag.
    QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
    QMouseEvent rightMove(QEvent::MouseMove, QPointF(60, 60), w.mapToGlobal(QPoint(60, 60)), Qt::NoButton,
                          Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &rightMove);
    QCOMPARE(w.pos(), start);
    QTest::mouseRelease(&w, Qt::RightButton, Qt::NoModifier, QPoint(60, 60));
    // A left drag moves the window with the pointer.
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 50), w.mapToGlobal(QPoint(70, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QCOMPARE(w.pos(), start + QPoint(40, 20));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(70, 50));

    // The history panel slides in and out over 300 ms.
    QSignalSpy shown(w.historyShowAnimation(), &QAbstractAnimation::finished);
    w.showHistoryEvent(true);
    QVERIFY(shown.wait(2000));
    QCOMPARE(w.historyWidget()->pos(), QPoint(0, 0));
    QCOMPARE(w.devicesWidget()->pos(), QPoint(0, 312));
    QSignalSpy hiddenAgain(w.historyHideAnimation(), &QAbstractAnimation::finished);
    w.showHistoryEvent(false);
    QVERIFY(hiddenAgain.wait(2000));
    QCOMPARE(w.historyWidget()->pos(), QPoint(0, -312));
    QCOMPARE(w.devicesWidget()->pos(), QPoint(0, 0));
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
