/*
 * Shows the progress dialog, which is built on the first open and then reused. Every other setter
 * does nothing until that first open. The Cancel button sets a flag, which callers read through
 * cancelRequested, and disables itself. Each open clears that flag. open reads the allowCancel
 * setting for the button and the modality, so allowCancel must be called before open.
 */
#include "database/ui/ProgressWindow.h"
#include "platform/GuardedConnect.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultWidth = 300;

}  // namespace

ProgressWindow::ProgressWindow(QWidget *parent) : m_parent(parent) {}

ProgressWindow::~ProgressWindow()
{
    // If the dialog was already destroyed with its parent, the guarded pointer is null and the
    // delete does nothing.
    delete m_window.data();
}

void ProgressWindow::ensureWindow()
{
    if (m_window)
        return;
    // A customized window with only the title hint keeps its title bar but drops the default
    // title-bar buttons.
    m_window = new QDialog(m_parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_window->setModal(false);
    auto *layout = new QVBoxLayout(m_window);
    m_text = new QLabel(m_window);
    m_text->setWordWrap(true);
    m_gauge = new QProgressBar(m_window);
    m_gauge->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_window);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    // The button disables itself so a second click cannot be made while the routine winds down.
    connectGuarded(m_cancel, &QPushButton::clicked, m_window, [this] {
        m_cancelRequested = true;
        m_cancel->setEnabled(false);
    });
    layout->addWidget(m_text);
    layout->addWidget(m_gauge);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
}

void ProgressWindow::open(const QString &caption, const QString &text, int maximum, int width)
{
    ensureWindow();
    m_window->setWindowTitle(caption);
    // A width of 0 or below falls back to 300.
    m_window->setFixedWidth(width > 0 ? width : kDefaultWidth);
    m_text->setText(text);
    setMaximum(maximum);
    m_cancelRequested = false;
    m_cancel->setVisible(m_cancellable);
    m_cancel->setEnabled(true);
    // While a cancellable run shows, the office's windows wait for it; the court loop, the
    // devices and the timers go on.
    const Qt::WindowModality modality = m_cancellable ? Qt::ApplicationModal : Qt::NonModal;
    if (m_window->windowModality() != modality) {
        m_window->hide();  // a shown window takes a new modality when it shows again
        m_window->setWindowModality(modality);
    }
    m_window->show();
}

void ProgressWindow::allowCancel(bool allow)
{
    m_cancellable = allow;
}

void ProgressWindow::setText(const QString &text)
{
    if (m_window)
        m_text->setText(text);
}

void ProgressWindow::setMaximum(int maximum)
{
    if (!m_window)
        return;
    m_gauge->setVisible(maximum > 0);
    // A maximum of 0 or below hides the gauge. The range still reaches 1, because a 0 to 0 range
    // would make the bar a busy indicator.
    m_gauge->setRange(0, qMax(maximum, 1));
    m_gauge->setValue(0);
}

void ProgressWindow::setPosition(int position)
{
    if (m_window)
        m_gauge->setValue(position);
}

void ProgressWindow::close()
{
    if (m_window)
        m_window->hide();
}
