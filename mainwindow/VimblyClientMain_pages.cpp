// Page changes from discovery and the device pages.
#include "mainwindow/VimblyClientMain.h"

#include "connection/MdnsDeviceInfo.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/devicepages.h"
#include "ui_VimblyClientMain.h"

#include <memory>

// The pointer must come from new and really be an MdnsDeviceList: the cast is unchecked, and the
// batch is deleted on leaving this slot.
void VimblyClientMain::deviceAvailibleList(void *data)
{
    // The batch is ours from the signal on; the list merges it without keeping it.
    std::unique_ptr<MdnsDeviceList> batch(static_cast<MdnsDeviceList *>(data));
    if (!batch)
        return;
    LOG_DEBUG() << "VimblyClientMain::deviceAvailibleList" << " count:" << batch->size();
    m_devicesWidget->updateDevices(batch.get());
    // The next page is derived from the current one, so a batch arriving during a session is
    // judged against the page then showing.
    ui->stackedWidget->setCurrentIndex(devicepages::pageAfterBatch(currentPage()));
}

void VimblyClientMain::showEmptyEvent()
{
    // Off the device page an empty result is ignored, which also keeps whatever is typed on the
    // not-found page.
    if (currentPage() != devicepages::PageDevices)
        return;
    // Both address fields are emptied before the switch, so neither page shows an old entry later.
    m_notFoundWidget->clearInput();
    m_devicesWidget->clearInput();
    ui->stackedWidget->setCurrentIndex(devicepages::pageAfterEmpty(currentPage()));
}

void VimblyClientMain::focusCurrentInput()
{
    // Pages other than these two have no address field here, and the focus stays where it is.
    if (currentPage() == devicepages::PageDevices)
        m_devicesWidget->focusInput();
    else if (currentPage() == devicepages::PageNotFound)
        m_notFoundWidget->focusInput();
}
