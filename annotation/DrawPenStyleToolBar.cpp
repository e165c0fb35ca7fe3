#include "annotation/DrawPenStyleToolBar.h"
#include "ui_DrawPenStyleToolBar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/penpalette.h"
#include "widgets/StyleAdapter.h"
#include "widgets/screenfactor.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLayout>

namespace {
QString percentText(int value) { return QString::number(value * 100 / 255) + QLatin1Char('%'); }
} // namespace

QString DrawPenStyleToolBar::sliderSheet(const QSize &s)
{
    auto px = [&s](int n) { return QString::number(annotation::widthScaled(n, s)) + QStringLiteral("px"); };
    return QStringLiteral("QSlider::groove:horizontal{\nwidth: %1;\nheight: %2;\nleft: 0px;\nright: 0px;\nborder: 0px;\n"
                          "background: rgb(213, 214, 215);\nborder-radius: %3;\n}\n"
                          "QSlider::handle:horizontal{\nheight: %2;\nwidth: %2;\nmargin-left: -%3;\n"
                          "background: rgb(242, 233, 233);\nborder-radius: %3;\n}\n"
                          "QSlider::sub-page:horizontal{\nbackground: rgb(18, 68, 235);\nborder-radius: %4;\n}")
        .arg(px(90), px(10), px(5), px(4));
}

DrawPenStyleToolBar::DrawPenStyleToolBar(QWidget *parent) : QWidget(parent), ui(new Ui::DrawPenStyleToolBar)
{
    opacity = 255;
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    const QSize screen = annotation::primaryScreen();
    const QRect place = annotation::penStyleBarPlacement(screen);
    move(place.topLeft());
    ui->label_rgba_value->setText(percentText(opacity));
    currentColor = annotation::paletteColour(1);
    currentColor.setAlpha(opacity);
    emit draw_style_color(currentColor);

    QPushButton *colours[] = {ui->btn_color_1, ui->btn_color_2, ui->btn_color_3, ui->btn_color_4,
                              ui->btn_color_5, ui->btn_color_6, ui->btn_color_7, ui->btn_color_8};
    for (int i = 0; i < annotation::kPaletteSize; ++i) {
        connect(colours[i], &QPushButton::clicked, this, [this, i] {
            currentColor = annotation::paletteColour(i);
            currentColor.setAlpha(opacity); // the opacity of this moment
            emit draw_style_color(currentColor);
        });
    }
    QPushButton *widths[] = {ui->btn_width_1, ui->btn_width_2, ui->btn_width_3};
    const int widthValues[] = {5, 8, 11};
    for (int i = 0; i < 3; ++i) {
        const int w = widthValues[i];
        connect(widths[i], &QPushButton::clicked, this, [this, w] {
            currentWidth = w;
            emit draw_style_width(w);
        });
    }
    colorGroup = new QButtonGroup; // kept for the process's life, as the panel
    widthGroup = new QButtonGroup;
    for (int i = 0; i < annotation::kPaletteSize; ++i)
        colorGroup->addButton(colours[i], i);
    for (int i = 0; i < 3; ++i)
        widthGroup->addButton(widths[i], i);
    colorGroup->setExclusive(true);
    widthGroup->setExclusive(true);

    ui->horizontalSlider->setStyleSheet(sliderSheet(screen));
    // The panel keeps its scaled size even where its texts would ask for more (small screens).
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    resize(place.size());
    // The width bars keep their pictures' aspect (208 x 34 at half size): a longer
    // opacity text takes the gaps, not the bars' width.
    const float k = place.width() / 256.0f;
    for (QPushButton *b : widths)
        b->setFixedSize(int(104 * k), int(17 * k));
    StyleAdapter::instance()->scaleLabels(ui->widget_opacity_selector, horizontalScreenFactor(screen));
    for (QLabel *label : {static_cast<QLabel *>(ui->label_rgba), static_cast<QLabel *>(ui->label_rgba_value)}) {
        label->ensurePolished(); // the font size comes from the sheet
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()));
    }
    // A small gap keeps the opacity text and its percentage apart.
    ui->horizontalLayout_3->setSpacing(qMax(2, int(4 * k)));
    // Where the two texts outgrow the selector's share of the row (16 + 96 + 28),
    // its side margins give way first, so the texts do not run into each other.
    QLayout *selector = ui->widget_opacity_selector->layout();
    const QMargins m = selector->contentsMargins();
    if (ui->label_rgba->minimumWidth() + ui->label_rgba_value->minimumWidth() + ui->horizontalLayout_3->spacing()
            + m.left() + m.right()
        > int(140 * k))
        selector->setContentsMargins(0, m.top(), 0, m.bottom());
}

DrawPenStyleToolBar::~DrawPenStyleToolBar()
{
    delete ui;
}

void DrawPenStyleToolBar::setCurrentColor(QColor colour)
{
    currentColor = colour;
    emit draw_style_color(currentColor);
}

void DrawPenStyleToolBar::setCurrentWidth(int width)
{
    currentWidth = width;
    emit draw_style_width(width);
}

void DrawPenStyleToolBar::on_horizontalSlider_valueChanged(int value)
{
    opacity = qint16(value);
    currentColor.setAlpha(value);
    emit draw_style_color(currentColor);
    ui->label_rgba_value->setText(percentText(value));
}
