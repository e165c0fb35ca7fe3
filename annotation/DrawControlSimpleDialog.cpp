/*
 * Runs a small floating strip and the picker that unfolds from it. The strip sends its own
 * position to the picker, through StartAnimation to fold or unfold it and through MoveSignal to
 * carry it along. Choices travel the other way: a button group id becomes colorJudge or sizeJudge,
 * which the strip turns into SignalColor or SignalValue for its owner. Dragging the handle shrinks
 * the strip to that handle and hides the picker; letting go grows the strip back.
 */
#include "annotation/DrawControlSimpleDialog.h"
#include "annotation/annotationgeometry.h"
#include "ui_DrawControlSimpleDialog.h"
#include "ui_DrawControlSimpleDialogTool.h"

#include <QButtonGroup>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPropertyAnimation>
#include <QScreen>

namespace {

constexpr Qt::WindowFlags toolFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

int defaultScreenWidth()
{
    // Without a primary screen the sizes are worked out for a width of 1920.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1920;
}

} // namespace

DrawControlSimpleDialogTool::DrawControlSimpleDialogTool(QWidget *parent)
    : QDialog(parent), ui(new Ui::DrawControlSimpleDialogTool)
{
    ui->setupUi(this);
    setWindowFlags(toolFlags);

    const annotation::OlderPenDialogSizes sizes = annotation::olderPenDialogSizes(defaultScreenWidth());
    // Folded means a height of 0 at full width; Animation() tests for that 0 to tell folded from
    // open.
    collapsedSize = QSize(sizes.pickerWidth, 0);
    openSize = QSize(sizes.pickerWidth, sizes.pickerHeight);
    openHeight = sizes.pickerHeight;
    resize(collapsedSize);
    // The content gets its open size at once, so folding changes the window's height and not the
    // layout size set here.
    ui->widget_context->resize(openSize);

    sizeGroup = new QButtonGroup(this);
    // The group id is the pen width itself, so SizeButtonJudge() can pass it on unchanged:
    // btn_size_3 reports 13.
    const std::pair<QAbstractButton *, int> widths[] = {
        {ui->btn_size_1, 3}, {ui->btn_size_2, 7}, {ui->btn_size_3, 13}, {ui->btn_size_4, 16}, {ui->btn_size_5, 20}};
    for (const auto &w : widths) {
        w.first->setCheckable(true);
        sizeGroup->addButton(w.first, w.second);
    }
    // setChecked() does not raise buttonClicked, so the preset choice is shown but not reported to
    // the owner.
    ui->btn_size_1->setChecked(true);
    sizeGroup->setExclusive(true);
    connect(sizeGroup, SIGNAL(buttonClicked(int)), this, SLOT(SizeButtonJudge(int)));

    // The order must match the buttons below, since a button's id is its index here: btn_color_4
    // has id 3 and gives #008000.
    colours = {QColor(Qt::black), QColor(Qt::red),    QColor(Qt::blue),  QColor("#008000"),
               QColor("#ffA500"), QColor(Qt::yellow), QColor(Qt::white), QColor("#00ff7f")};

    colourGroup = new QButtonGroup(this);
    QAbstractButton *const colourButtons[] = {ui->btn_color_1, ui->btn_color_2, ui->btn_color_3, ui->btn_color_4,
                                              ui->btn_color_5, ui->btn_color_6, ui->btn_color_7, ui->btn_color_8};
    int id = 0;
    for (QAbstractButton *b : colourButtons) {
        b->setCheckable(true);
        colourGroup->addButton(b, id++);
    }
    ui->btn_color_2->setChecked(true);
    colourGroup->setExclusive(true);
    connect(colourGroup, SIGNAL(buttonClicked(int)), this, SLOT(ColorButtonJudge(int)));
}

DrawControlSimpleDialogTool::~DrawControlSimpleDialogTool() { delete ui; }

void DrawControlSimpleDialogTool::reject() {}

void DrawControlSimpleDialogTool::Animation(QPoint point)
{
    // A hidden picker may have been open when it was hidden. Resetting it to the folded size makes
    // the test below choose unfolding.
    if (isHidden()) {
        resize(collapsedSize);
        show();
    }
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    const QRect folded(point, collapsedSize);
    // QRect's bottom row is top + height - 1, hence the + 1: with a point at y 500 and an open
    // height of 200 the top is 301 and the bottom row 500.
    const QRect unfolded(QPoint(point.x(), point.y() - openHeight + 1), openSize);
    // Any height other than 0 counts as open, so a call halfway through unfolding starts to fold
    // from the full open rectangle.
    if (height() == 0) {
        move(point);
        animation->setStartValue(folded);
        animation->setEndValue(unfolded);
    } else {
        animation->setStartValue(unfolded);
        animation->setEndValue(folded);
    }
    animation->setDuration(300);
    // Each call makes a new animation, which deletes itself when it stops; the parent covers the
    // case where the picker goes first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DrawControlSimpleDialogTool::moveToPos(QPoint point)
{
    // The same offset as the unfolded rectangle in Animation(), used whether the picker is folded
    // or not.
    move(point.x(), point.y() - openHeight + 1);
}

void DrawControlSimpleDialogTool::ColorButtonJudge(int index)
{
    // name() gives the colour as #rrggbb, so id 1 is sent as 1 and "#ff0000".
    if (index >= 0 && index < colours.size())
        emit colorJudge(index, colours.at(index).name());
}

void DrawControlSimpleDialogTool::SizeButtonJudge(int id)
{
    emit sizeJudge(id);
}

DrawControlSimpleDialog::DrawControlSimpleDialog(QWidget *owner_)
    : QDialog(owner_), ui(new Ui::DrawControlSimpleDialog), owner(owner_)
{
    ui->setupUi(this);
    setWindowFlags(toolFlags);
    // Hidden until the owner shows it (showing the owner would otherwise
    // leave it neither hidden nor shown).
    hide();

    const annotation::OlderPenDialogSizes sizes = annotation::olderPenDialogSizes(defaultScreenWidth());
    resize(sizes.width, sizes.height);
    // The handle is a square as wide as the strip is high, and the button row starts right after
    // it. The collapsed size is that square alone.
    ui->widget_context->move(sizes.height, 0);
    ui->widget_context->resize(sizes.rowWidth, sizes.height);
    ui->widget_move->resize(sizes.height, sizes.height);
    collapsedSize = QSize(sizes.height, sizes.height);
    normalSize = QSize(sizes.width, sizes.height);

    // Mouse events on the handle go to the button, not to the dialog, so the drag has to be read
    // through a filter.
    ui->btn_move->installEventFilter(this);

    tool = new DrawControlSimpleDialogTool(this);
    // Shown while still folded, so the first pen click finds it visible with nothing to reset.
    tool->show();

    connect(this, SIGNAL(StartAnimation(QPoint)), tool, SLOT(Animation(QPoint)));
    connect(this, SIGNAL(MoveSignal(QPoint)), tool, SLOT(moveToPos(QPoint)));
    connect(tool, SIGNAL(colorJudge(int, QString)), this, SLOT(ColorButtonJudge(int, QString)));
    connect(tool, SIGNAL(sizeJudge(int)), this, SLOT(SizeButtonJudge(int)));
}

DrawControlSimpleDialog::~DrawControlSimpleDialog() { delete ui; }

void DrawControlSimpleDialog::reject() {}

void DrawControlSimpleDialog::hideTool() { tool->hide(); }

void DrawControlSimpleDialog::on_btn_pen_clicked()
{
    emit StartAnimation(pos());
}

void DrawControlSimpleDialog::SizeButtonJudge(int id)
{
    emit SignalValue(id);
}

void DrawControlSimpleDialog::ColorButtonJudge(int, QString name)
{
    // Rebuilt from #rrggbb, the colour is fully opaque.
    emit SignalColor(QColor(name));
}

void DrawControlSimpleDialog::on_btn_clear_clicked()
{
    // Nothing to clear while the drawing is not shown.
    if (owner && !owner->isHidden())
        emit SignalClear();
}

void DrawControlSimpleDialog::on_btn_hide_clicked()
{
    // The signal comes last, so listeners find both windows hidden. The next pen click unfolds the
    // picker from its folded size again.
    tool->hide();
    hide();
    emit SignalClose();
}

void DrawControlSimpleDialog::on_btn_save_clicked() {}

void DrawControlSimpleDialog::AnimationResizeToMin()
{
    if (!tool->isHidden())
        tool->hide();
    // Shrinks in one step; only the way back is animated. The top-left corner stays, so the drag
    // offset taken at the press remains right.
    resize(collapsedSize);
}

void DrawControlSimpleDialog::AnimationResizeToNormal()
{
    // Made on first use and then reused, since both end sizes are fixed after construction.
    if (!sizeAnimation) {
        sizeAnimation = new QPropertyAnimation(this, "size", this);
        sizeAnimation->setStartValue(collapsedSize);
        sizeAnimation->setEndValue(normalSize);
        sizeAnimation->setDuration(200);
    }
    // start() does nothing on a running animation, so stop() is needed for a second release within
    // 200 ms to begin again from the handle size.
    sizeAnimation->stop();
    sizeAnimation->start();
}

void DrawControlSimpleDialog::moveEvent(QMoveEvent *event)
{
    emit MoveSignal(event->pos());
}

bool DrawControlSimpleDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->btn_move)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            qDebug() << "Left pressed";
            // Keeps the grabbed spot under the cursor: a press at (510, 305) on a strip at (500,
            // 300) stores (10, 5), and a cursor at (600, 400) then puts the strip at (590, 395).
            dragOffset = e->globalPos() - pos();
            e->accept();
            AnimationResizeToMin();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // buttons() must be the left button alone; holding a second one pauses the drag.
        if (e->buttons() == Qt::LeftButton) {
            qDebug() << "Left move";
            move(e->globalPos() - dragOffset);
            e->accept();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            qDebug() << "Left released";
            e->accept();
            AnimationResizeToNormal();
        }
        break;
    }
    default:
        break;
    }
    // The button still sees every event (its click does nothing).
    return false;
}
