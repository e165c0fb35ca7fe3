#include "mainwindow/addressentry.h"

#include "connection/ConnectServerHelper.h"
#include "kits/logger.h"
#include "mainwindow/devicepages.h"
#include "widgets/MyLineEdit.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {
// UI thread only.
bool s_submitting = false;
} // namespace

bool AddressEntry::submitting()
{
    return s_submitting;
}

AddressEntry::AddressEntry(const char *pageName, MyLineEdit *field, QLabel *emptyLabel, QPushButton *enterButton)
    : m_pageName(pageName), m_field(field), m_emptyLabel(emptyLabel), m_enterButton(enterButton)
{
}

void AddressEntry::textChanged(const QString &text)
{
    const devicepages::TextStep step = devicepages::textChanged(text);
    if (step.hideError)
        m_emptyLabel->hide();
    if (step.replace) {
        // Setting the text runs this handler again with the upper-case text,
        // and sends the caret to the end: it goes back where the typing left it.
        const int caret = m_field->cursorPosition();
        m_field->setText(step.upperCased);
        m_field->setCursorPosition(caret);
        return;
    }
    // Only typing opens the popup: a text set while the field is not in use
    // (emptied as its page goes) leaves it closed.
    if (step.askHistory && m_field->hasFocus())
        ConnectServerHelper::instance()->showIPConnectHistory(text);
}

void AddressEntry::focusChanged(bool focusIn)
{
    LOG_DEBUG() << (QString::fromLatin1(m_pageName) + QLatin1String("::lineEditFocusChangeEvent")) << "::"
                << (focusIn ? "true" : "false");
    if (focusIn) {
        // The user's move into the field opens it; a focus the program gives
        // (after a failed attempt, as a page comes, the window active again)
        // does not.
        if (devicepages::focusOpensHistory(m_field->focusInReason()))
            ConnectServerHelper::instance()->showIPConnectHistory(m_field->text());
        m_emptyLabel->hide();
    } else {
        ConnectServerHelper::instance()->hideIPConnectHistory();
    }
}

void AddressEntry::submit()
{
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    const QString text = m_field->text();
    switch (devicepages::submitAction(text, helper->isBusy())) {
    case devicepages::Submit::ShowEmptyError:
        m_emptyLabel->show();
        return;
    case devicepages::Submit::Ignore:
        return;
    case devicepages::Submit::Send: {
        // Losing the focus also closes the history popup.
        m_field->clearFocus();
        const bool outer = s_submitting;
        s_submitting = true;
        helper->on_btn_enter_clicked(text, false);
        s_submitting = outer;
        return;
    }
    }
}

bool AddressEntry::returnPressed(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return || !m_field->hasFocus())
        return false;
    qDebug() << "keycode:" << event->key();
    submit();
    if (m_field->text().isEmpty())
        m_enterButton->setFocus(Qt::OtherFocusReason);
    return true;
}

void AddressEntry::clearInput()
{
    m_field->clear();
    m_emptyLabel->hide();
}

void AddressEntry::focusInput()
{
    // The text stays, the caret at its end, nothing selected: the next key adds to it.
    m_field->deselect();
    m_field->end(false);
    m_field->setFocus(Qt::OtherFocusReason);
}

void AddressEntry::submitAddress(const QString &ip)
{
    m_field->setText(ip);
    submit();
}
