// The desktop rig's native Wayland test window (run with QT_QPA_PLATFORM=wayland):
// full screen, showing desk::knownPicture(its size, seed). Prints
// "shown WxH" once it has drawn at its screen's size, and again after each "seed N" line read
// from its standard input; ends when that input closes. With --record FILE
// it writes the input it gets there, a line each:
//   press X Y BUTTON | release X Y BUTTON | move X Y | wheel DX DY
//   key CODE TEXT(hex) | release-key CODE | touch KIND ID X Y
#include "tests/support/knownpicture.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cstdio>
#include <unistd.h>

namespace {

class Window : public QRasterWindow {
public:
    int seed = 0;
    QFile record;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, desk::knownPicture(size(), seed));
        p.end();
        // The compositor may configure it at another size before full screen.
        if (screen() && size() == screen()->geometry().size()) {
            std::printf("shown %dx%d\n", width(), height());
            std::fflush(stdout);
        }
    }
    void write(const QByteArray &line)
    {
        if (record.isOpen()) {
            record.write(line + '\n');
            record.flush();
        }
    }
    static QByteArray pos(const QPointF &p) { return QByteArray::number(qRound(p.x())) + ' ' + QByteArray::number(qRound(p.y())); }
    void mousePressEvent(QMouseEvent *e) override { write("press " + pos(e->localPos()) + ' ' + QByteArray::number(int(e->button()))); }
    void mouseReleaseEvent(QMouseEvent *e) override { write("release " + pos(e->localPos()) + ' ' + QByteArray::number(int(e->button()))); }
    void mouseMoveEvent(QMouseEvent *e) override { write("move " + pos(e->localPos())); }
    void wheelEvent(QWheelEvent *e) override
    {
        write("wheel " + QByteArray::number(e->angleDelta().x()) + ' ' + QByteArray::number(e->angleDelta().y()));
    }
    void keyPressEvent(QKeyEvent *e) override { write("key " + QByteArray::number(e->key()) + ' ' + e->text().toUtf8().toHex()); }
    void keyReleaseEvent(QKeyEvent *e) override { write("release-key " + QByteArray::number(e->key())); }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd) {
            const char *kind = e->type() == QEvent::TouchBegin ? "begin" : e->type() == QEvent::TouchEnd ? "end" : "update";
            for (const QTouchEvent::TouchPoint &tp : static_cast<QTouchEvent *>(e)->touchPoints())
                write(QByteArray("touch ") + kind + ' ' + QByteArray::number(tp.id()) + ' ' + pos(tp.pos()));
            e->accept();
            return true;
        }
        return QRasterWindow::event(e);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Window w;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seed"))
            w.seed = args[i + 1].toInt();
        if (args[i] == QLatin1String("--record")) {
            w.record.setFileName(args[i + 1]);
            if (!w.record.open(QIODevice::WriteOnly | QIODevice::Append))
                return 2;
        }
    }
    w.setTitle(QStringLiteral("nortavia wayland test window"));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (line.startsWith("seed ")) {
                w.seed = line.mid(5).toInt();
                w.update();
            }
        }
    });
    w.showFullScreen();
    return app.exec();
}
