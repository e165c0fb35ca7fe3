// The volume button of the connected page and its popup.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "mainwindow/widget_voice.h"
#include "ui_VimblyClientMain.h"

void VimblyClientMain::initVolume()
{
    // The connected page is the parent and so deletes the popup with itself.
    m_voiceWidget = new widget_voice(ui->page_connected);
    m_voiceWidget->setScale(m_scale);
    m_voiceWidget->hide();
    // Set while sliderMoved is still unconnected; moved below the connect, this could run
    // dealVolume and save during start-up.
    m_voiceWidget->setSliderPosition(readVolumeSetting());
    // Connected after positioning, so the stored value is not written back.
    connect(m_voiceWidget, &widget_voice::sliderMoved, this, &VimblyClientMain::dealVolume);

    // Both sheets must be filled before the button is styled below, and dealVolume reuses them on
    // each change.
    m_voiceSheet = QStringLiteral(
        "QPushButton{ background:none; border-image:url(:/res/ui/connected_volume_btn_normal.png);}"
        "QPushButton:pressed{border-image:url(:/res/ui/connected_volume_btn_pressed.png);}");
    m_muteSheet = QStringLiteral(
        "QPushButton{background:none; border-image:url(:/res/ui/mute_volume_btn_normal.png);}"
        "QPushButton:pressed{border-image:url(:/res/ui/mute_volume_btn_pressed.png);}");
    ui->btn_voice->setStyleSheet(readVolumeSetting() != 0 ? m_voiceSheet : m_muteSheet);
}

void VimblyClientMain::on_btn_voice_clicked()
{
    if (m_voiceWidget->isVisible()) {
        m_voiceWidget->hide();
        return;
    }
    // Measured from the button's top left corner, upwards by the popup's height and a gap. At
    // scale 1.5 and a height of 200 this gives x -15 and y -207, as int() cuts -207.5 towards
    // zero.
    const QPoint offset(int(-10 * m_scale), int(-m_voiceWidget->height() - 5 * m_scale));
    m_voiceWidget->move(ui->btn_voice->mapToGlobal(offset));
    m_voiceWidget->show();
}

void VimblyClientMain::dealVolume(int value)
{
    saveSetting(QStringLiteral("/other/volume"), QString::number(value));
    // The value is read back after saving, so the icon follows what is stored; 0 shows the mute
    // picture. Saving must stay first.
    ui->btn_voice->setStyleSheet(readVolumeSetting() != 0 ? m_voiceSheet : m_muteSheet);
}
