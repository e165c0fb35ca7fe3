#include "mirror/picker/WindowMirror.h"

#include "kits/logger.h"
#include "mirror/picker/MirrorItem.h"
#include "ui_WindowMirror.h"

#include <QListWidget>

WindowMirror::WindowMirror(QWidget *parent) : QWidget(parent), ui(new Ui::WindowMirror)
{
    ui->setupUi(this);
    list = ui->window_list;
    list->setAutoScroll(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the tiles off the viewport's edges, where a tile gets no live thumbnail.
    list->setSpacing(6);
    setAttribute(Qt::WA_TranslucentBackground);
}

WindowMirror::~WindowMirror() { delete ui; }

void WindowMirror::OnItemSelected(HWND)
{
    QObject *chosen = sender();
    for (int i = 0; i < list->count(); ++i) {
        auto *tile = qobject_cast<MirrorItem *>(list->itemWidget(list->item(i)));
        if (!tile || tile == chosen)
            continue;
        tile->SetChecked(false);
        LOG_DEBUG().noquote() << QStringLiteral("unchecke item: %1").arg(tile->info().title);
    }
}

void WindowMirror::OnUpdateWindowList()
{
    // The view lets go of the tiles with their rows; they go through signalDeleteItem.
    list->clear();
    emit signalDeleteItem();
}
