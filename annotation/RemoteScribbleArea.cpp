/*
 * Draws pen and eraser strokes from the mouse or from named sources and keeps them for undo and
 * redo. Each source has its own StrokeState, so strokes can overlap in time: press starts a path,
 * move adds a smoothed piece, and release turns it into a DrawLine in undoLines. A running pen
 * stroke is painted into liveImage and copied into committedImage when it ends, while the eraser
 * works on committedImage directly. paintEvent() shows liveImage as long as a pen stroke is
 * active, and otherwise shows committedImage and makes liveImage equal to it.
 */
#include "annotation/RemoteScribbleArea.h"

#include "annotation/DrawSuspendBall.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/annotationgeometry.h"
#include "annotation/penpalette.h"
#include "annotation/smoothstroke.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>


namespace {
const QString kLocal = QStringLiteral("localhost");
// The same value as kEraserColour, so a pixel erased with CompositionMode_Source ends up like one
// never drawn on.
constexpr QRgb kEmptyPixel = 0x01000000; // black at alpha 1
const QColor kEraserColour(0, 0, 0, 1);

using annotation::roundPen;

// A stroke going left or up gives the corners in reverse; normalized() turns that into a rectangle
// of positive size that update() accepts.
QRect span(const QPoint &a, const QPoint &b) { return QRect(a, b).normalized(); }

// Matched by index with annotation::paletteColour(), so the order must agree and there must be at
// least kPaletteSize names. They are also the file names, spaces included.
const char *const kCursorNames[] = {"white", "blue", "yellow", "green", "black", "red", "light blue", "purple"};
} // namespace

// The colour is the sole mark of an erasure, so a pen line of exactly this colour would be
// replayed as one.
bool DrawLine::isErasure() const { return color == kEraserColour; }

RemoteScribbleArea::RemoteScribbleArea(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
    store = GlobalVarStorage::instance();
    globalVar = store->getGlobalVar();
    clearImage();
    for (int i = 0; i < annotation::kPaletteSize; ++i)
        cursorPictures.insert(annotation::paletteColour(i).name(),
                              QStringLiteral(":/res/icon_slices/cursor/%1.png").arg(QLatin1String(kCursorNames[i])));
}

RemoteScribbleArea::~RemoteScribbleArea() = default;

StrokeState &RemoteScribbleArea::stateOf(const QString &source)
{
    // Indexing adds an empty entry for a new source, filled just below. The state lives behind a
    // shared_ptr, so the returned reference stays good when other sources are added.
    std::shared_ptr<StrokeState> &st = strokes[source];
    if (!st) {
        st = std::make_shared<StrokeState>();
        // A source that never prepared a pen draws with the local one.
        st->color = penColor;
        st->width = penWidth;
    }
    return *st;
}

void RemoteScribbleArea::setPenColor(QColor colour)
{
    penColor = colour;
    QMetaObject::invokeMethod(this, "updateCursorIcon", Qt::DirectConnection);
}

void RemoteScribbleArea::emitAvailability()
{
    // To be called after the lists change, because the overlay's undo and redo buttons learn their
    // state from these signals.
    if (redoLines.empty())
        emit CloseNextLine();
    else
        emit OnNextLine();
    if (undoLines.empty())
        emit CloseLastLine();
    else
        emit OnLastLine();
}

void RemoteScribbleArea::emitLineButtonsState() { emitAvailability(); }

void RemoteScribbleArea::emitEraserAndLastAndNextState()
{
    if (allStrokesIdle)
        emit signal_eraserAndLastAndNextOpen();
    else
        emit signal_eraserAndLastAndNextClose();
}

void RemoteScribbleArea::waitWithEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    // Events are handled during the wait, so other slots may run and change this object before it
    // returns. A slice lasts at most 100 ms or the time left: with 250 asked and 200 gone, 50.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMin<qint64>(100, ms - t.elapsed())));
}

// Mouse ---------------------------------------------------------------------

void RemoteScribbleArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !drawEnabled)
        return;
    // Copies the current pen into the local state, so changing colour or width during a stroke
    // does not affect that stroke.
    DrawPrepare(DrawPen{penColor, penWidth}, kLocal);
    QString source = kLocal;
    DrawEvent e{eraserMode ? 3 : 0, event->pos()};
    if (eraserMode)
        OnEraserPress(source, e);
    else
        OnDrawPress(source, e);
}

void RemoteScribbleArea::mouseMoveEvent(QMouseEvent *event)
{
    // button() is empty in a move event, so buttons() is tested. It must be exactly the left one;
    // with a second button held the stroke pauses.
    if (event->buttons() != Qt::LeftButton || !drawEnabled)
        return;
    QString source = kLocal;
    DrawEvent e{eraserMode ? 5 : 2, event->pos()};
    bool busy = false;
    if (eraserMode)
        OnEraserMove(source, e);
    else
        OnDrawMove(source, e, busy);
}

void RemoteScribbleArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Tested before the button, so releasing any button closes an overlay that cannot be drawn on.
    // The canvas is cleared first, because signalHideDrawWindow() hides the window without
    // clearing it.
    if (!drawEnabled) {
        clearImage();
        emit signalHideDrawWindow();
        DrawSuspendBall::instance()->showBall(true);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    QString source = kLocal;
    DrawEvent e{eraserMode ? 4 : 1, event->pos()};
    bool busy = false;
    if (eraserMode)
        OnEraserUp(source, e);
    else
        OnDrawUp(source, e, busy);
}

// Pen -----------------------------------------------------------------------

void RemoteScribbleArea::DrawPrepare(DrawPen pen, QString source)
{
    StrokeState &st = stateOf(source);
    st.color = pen.color;
    st.width = pen.width;
}

void RemoteScribbleArea::OnDrawPress(QString &source, DrawEvent &event)
{
    emit drawEraserToolBar_hide();
    emit drawPenStyleToolBar_hide();
    redoLines.clear(); // a new stroke ends the redo history
    StrokeState &st = stateOf(source);
    st.path = std::make_shared<QPainterPath>(event.pos);
    st.lastPoint = event.pos;
    st.segment.reset();
    st.active = true;
    // From here paintEvent() shows liveImage, which the last idle paint made equal to
    // committedImage, so the new stroke appears on top of the earlier ones.
    allStrokesIdle = false;
}

void RemoteScribbleArea::OnDrawMove(QString &source, DrawEvent &event, bool &busy)
{
    busy = true;
    const auto it = strokes.find(source);
    // A move without a press, or after the release has reset the path, is ignored.
    if (it == strokes.end() || !(*it)->path)
        return;
    StrokeState &st = **it;
    st.active = true;
    // Read before the step below extends the path: it is where the new piece starts, and so part
    // of the area to repaint.
    const QPoint s = st.path->currentPosition().toPoint();
    QPoint m;
    if (!annotation::smoothStrokeStep(*st.path, st.lastPoint, event.pos, st.segment, &m)) {
        busy = false;
        return;
    }
    {
        QPainter p(&liveImage);
        p.setRenderHint(QPainter::Antialiasing);
        // Source replaces pixels, so overlapping pieces of a translucent pen do not add up to a
        // darker colour.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(roundPen(st.color, st.width));
        p.drawPath(*st.segment);
    }
    // Only the new piece and the pen's margin are repainted.
    update(annotation::strokeStepRect(s, m, event.pos, st.width));
    busy = false;
}

void RemoteScribbleArea::OnDrawUp(QString &source, DrawEvent &event, bool &busy)
{
    busy = true;
    const auto it = strokes.find(source);
    if (it == strokes.end() || !(*it)->path)
        return;
    StrokeState &st = **it;
    // Must be read before lineTo() moves the current position; the last straight piece runs from
    // here to the release point.
    const QPoint s = st.path->currentPosition().toPoint();
    st.path->lineTo(event.pos);
    {
        QPainter p(&liveImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(roundPen(st.color, st.width));
        p.drawLine(s, event.pos);
    }
    // Half the pen's width plus one pixel for the soft edge: width 5 gives a margin of 3.
    const int h = st.width / 2 + 1;
    update(span(s, event.pos).adjusted(-h, -h, h, h));
    auto line = std::make_shared<DrawLine>();
    line->path = st.path;
    line->color = st.color;
    line->width = st.width;
    undoLines.push_back(line);
    update(st.path->boundingRect().toRect().adjusted(-h, -h, h, h));
    busy = false;
    // Cleared before commitNewest(), which looks for sources still active; left set, this finished
    // stroke would keep the canvas from becoming idle.
    st.active = false;
    st.path.reset(); // the history owns the stroke now
    emitAvailability();
    commitNewest();
}

void RemoteScribbleArea::commitNewest()
{
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        // OnDrawUp() has just added this line, so the list is not empty here.
        const DrawLine &line = *undoLines.back();
        replayColor = line.color;
        replayWidth = line.width;
        p.setPen(roundPen(replayColor, replayWidth));
        p.drawPath(*line.path);
    }
    // While another source is still drawing, liveImage must stay on screen: the idle branch of
    // paintEvent() overwrites it with committedImage, which lacks the unfinished stroke.
    bool anyActive = false;
    for (const auto &st : qAsConst(strokes))
        anyActive = anyActive || st->active;
    if (!anyActive)
        allStrokesIdle = true;
    update();
}

// Eraser --------------------------------------------------------------------

void RemoteScribbleArea::OnEraserPress(QString &source, DrawEvent &event)
{
    redoLines.clear();
    // Unlike a pen press this does not mark the state active, so paintEvent() can go on showing
    // committedImage, the image the eraser changes.
    StrokeState &st = stateOf(source);
    st.path = std::make_shared<QPainterPath>(event.pos);
    st.lastPoint = event.pos;
    st.segment.reset();
}

void RemoteScribbleArea::OnEraserMove(QString &source, DrawEvent &event)
{
    const auto it = strokes.find(source);
    if (it == strokes.end() || !(*it)->path)
        return;
    StrokeState &st = **it;
    QPoint m;
    if (!annotation::smoothStrokeStep(*st.path, st.lastPoint, event.pos, st.segment, &m))
        return;
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(roundPen(kEraserColour, 30));
        p.drawPath(*st.segment);
    }
    update();
}

void RemoteScribbleArea::OnEraserUp(QString &source, DrawEvent &event)
{
    const auto it = strokes.find(source);
    if (it == strokes.end() || !(*it)->path)
        return;
    StrokeState &st = **it;
    const QPoint s = st.path->currentPosition().toPoint();
    st.path->lineTo(event.pos);
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        if (eraserMode) {
            p.setPen(roundPen(kEraserColour, 20));
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // An erasure is recorded as a line in the same undo list, so it can be undone like a
            // pen stroke; isErasure() recognises it by this colour when it is replayed.
            auto line = std::make_shared<DrawLine>();
            line->path = st.path;
            line->color = kEraserColour;
            line->width = 30;
            undoLines.push_back(line);
        }
        emitAvailability();
        p.drawLine(s, event.pos);
    }
    const int h = st.width / 2 + 1;
    update(span(s, event.pos).adjusted(-h, -h, h, h));
    update(st.path->boundingRect().toRect().adjusted(-h, -h, h, h));
    st.path.reset();
}

// History -------------------------------------------------------------------

void RemoteScribbleArea::deleteLastLine()
{
    // fill() with a number writes the raw pixel, so the format must be ARGB32 for kEmptyPixel to
    // mean alpha 1.
    committedImage = committedImage.convertToFormat(QImage::Format_ARGB32);
    committedImage.fill(kEmptyPixel);
    if (!undoLines.empty()) {
        redoLines.push_back(undoLines.back());
        undoLines.pop_back();
    }
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        // The picture is rebuilt from nothing in drawing order, since an erasure affects just the
        // lines before it. With a line, an erasure and a second line, the first undo replays the
        // line and the erasure; the next replays the line alone, whole again.
        for (const auto &line : undoLines) {
            replayColor = line->color;
            replayWidth = line->width;
            p.setPen(roundPen(replayColor, replayWidth));
            // Painted over normally, black at alpha 1 would change almost nothing, so an erasure
            // must replace pixels. The mode is set for each line because the painter keeps it.
            p.setCompositionMode(line->isErasure() ? QPainter::CompositionMode_Source
                                                   : QPainter::CompositionMode_SourceOver);
            p.drawPath(*line->path);
        }
    }
    emitAvailability();
    repaint();
}

void RemoteScribbleArea::AddNextLine()
{
    {
        QPainter p(&committedImage);
        p.setRenderHint(QPainter::Antialiasing);
        if (!redoLines.empty()) {
            // The line can go straight on top without a rebuild: a new stroke empties redoLines,
            // so committedImage still shows the state this line was drawn on.
            const std::shared_ptr<DrawLine> line = redoLines.back();
            replayColor = line->color;
            replayWidth = line->width;
            p.setPen(roundPen(replayColor, replayWidth));
            if (line->isErasure())
                p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawPath(*line->path);
            redoLines.pop_back();
            undoLines.push_back(line);
        }
    }
    emitAvailability();
    repaint();
}

void RemoteScribbleArea::clearImage()
{
    emit cleanEraserHidden();
    for (QImage *img : {&liveImage, &committedImage}) {
        // A null image, as before the first resize, has no pixels to fill.
        if (img->isNull())
            continue;
        *img = img->convertToFormat(QImage::Format_ARGB32);
        img->fill(kEmptyPixel);
    }
    undoLines.clear();
    redoLines.clear();
    emitAvailability();
    // Set before initView(), which would otherwise put the eraser cursor back.
    eraserMode = false;
    QMetaObject::invokeMethod(this, "initView", Qt::DirectConnection);
    repaint();
}

void RemoteScribbleArea::deletePathInfo(bool)
{
    // The images are left alone, so what is drawn stays visible but can no longer be undone.
    undoLines.clear();
    redoLines.clear();
}

void RemoteScribbleArea::drawEvent(DrawEvent event, QString source)
{
    QMutexLocker lock(&drawMutex);
    bool busy = false;
    // The codes run press, release, move and not in the order of a stroke: 0, 1, 2 for the pen and
    // 3, 4, 5 for the eraser. The mouse handlers fill in the same numbers.
    switch (event.type) {
    case 0: OnDrawPress(source, event); break;
    case 1: OnDrawUp(source, event, busy); break;
    case 2: OnDrawMove(source, event, busy); break;
    case 3: OnEraserPress(source, event); break;
    case 4: OnEraserUp(source, event); break;
    case 5: OnEraserMove(source, event); break;
    default: break;
    }
}

// Cursor --------------------------------------------------------------------

void RemoteScribbleArea::SetCanEraserByMouse(bool on)
{
    eraserMode = on;
    QMetaObject::invokeMethod(this, "initView", Qt::DirectConnection);
}

void RemoteScribbleArea::initView()
{
    if (!eraserMode) {
        updateCursorIcon();
        return;
    }
    const int w = annotation::primaryScreen().width();
    const int side = eraserCursorSide(w);
    const QPixmap pic = QPixmap(QStringLiteral(":/res/icon_slices/erser.png"))
                            .scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    // The hot spot grows with the screen, multiplying before dividing to limit the rounding: a
    // width of 1920 gives (20, 30) and 2560 gives (26, 40).
    setCursor(QCursor(pic, w * 20 / 1920, w * 30 / 1920));
}

void RemoteScribbleArea::updateCursorIcon()
{
    const int w = annotation::primaryScreen().width();
    const int side = penCursorSide(w);
    // An unknown colour gets an empty entry, and so an empty picture.
    const QString picture = cursorPictures[penColor.name()];
    // The lookup uses QColor::name(), which leaves out alpha, so a translucent colour gets the
    // picture of its opaque one.
    const QPixmap pic = QPixmap(picture).scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    setCursor(QCursor(pic, w * 5 / 1920, w * 25 / 1920));
}

void RemoteScribbleArea::uninitCursor()
{
    unsetCursor();
}

// Painting ------------------------------------------------------------------

void RemoteScribbleArea::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = event->rect();
    if (!backdropPicture.isNull())
        p.drawPixmap(r, backdropPicture, r);
    if (allStrokesIdle) {
        p.drawImage(r, committedImage, r);
        // QImage shares its pixels until one copy is painted on, so this is cheap in repeated idle
        // paints and still gives the next stroke its own image.
        liveImage = committedImage;
    } else {
        p.drawImage(r, liveImage, r);
    }
}

void RemoteScribbleArea::setBackdrop(const QPixmap &picture)
{
    // A null picture removes the backdrop, as paintEvent() then draws none.
    backdropPicture = picture;
    update();
}

void RemoteScribbleArea::resizeEvent(QResizeEvent *event)
{
    // Both images are grown to the same size because paintEvent() copies the same rectangle from
    // whichever it shows.
    if (annotation::growCanvas(liveImage, size(), kEmptyPixel))
        update();
    if (annotation::growCanvas(committedImage, size(), kEmptyPixel))
        update();
    QWidget::resizeEvent(event);
}
