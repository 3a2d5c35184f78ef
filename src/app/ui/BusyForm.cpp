/*
 * Puts a ProgressDlg behind the BusyIndicator calls, made on the first show or setText and reused
 * after that; hide before then does nothing. The QPointer goes null if the dialog is destroyed by
 * its parent, so the destructor's delete is then a no-op.
 */
#include "app/ui/BusyForm.h"

#include "app/ui/ProgressDlg.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>

const QString BusyForm::kCaption = QStringLiteral("Tessoran");

BusyForm::BusyForm(QWidget *parent) : m_parent(parent) {}

BusyForm::~BusyForm()
{
    delete m_window;
}

void BusyForm::ensureWindow()
{
    if (m_window)
        return;
    m_window = new ProgressDlg(m_parent);
    m_window->setWindowTitle(kCaption);
    m_window->MProg()->hide();
    m_window->MPan()->setFrameShape(QFrame::NoFrame);
    m_window->MPan()->setFixedWidth(288);
    m_window->layout()->setAlignment(m_window->MPan(), Qt::AlignHCenter);
    m_window->setClientSize(300, 54);
}

void BusyForm::show(const QString &text)
{
    ensureWindow();
    m_window->MPan()->setText(text);
    m_window->show();
    m_window->raise();
}

void BusyForm::setText(const QString &text)
{
    ensureWindow();
    m_window->MPan()->setText(text);
}

void BusyForm::hide()
{
    if (m_window)
        m_window->hide();
}
