/*
 * Implements a busy panel as a raised, framed child widget with a word-wrapped label above a
 * 16-pixel progress bar. reset returns it to 330 x 80 with the parent's button colour, an 8-point
 * blue label and no bar, and hides it. The show variants set the text and bar, re-centre on the
 * parent and raise the panel above its siblings. showYellow also repaints the face and, only when
 * given a maximum, enlarges the label to 12 points; nothing but reset undoes either change.
 */
#include "app/ui/BusyPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

BusyPanel::BusyPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("BusyPanel"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("BusyLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("BusyProgressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(16);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_bar);
    reset();
}

void BusyPanel::setFace(const QColor &face)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, face);
    setPalette(p);
}

void BusyPanel::reset()
{
    resize(kWidth, kHeight);
    centre();
    // Without a parent, the panel's own button colour is used.
    setFace(parentWidget() ? parentWidget()->palette().color(QPalette::Button) : palette().color(QPalette::Button));
    QFont f = m_label->font();
    f.setPointSize(8);
    f.setBold(false);
    m_label->setFont(f);
    QPalette lp = m_label->palette();
    lp.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    m_label->setPalette(lp);
    m_bar->hide();
    QFrame::hide();
}

void BusyPanel::centre()
{
    // Integer halves: a 1000 x 600 parent puts the 330 x 80 panel at (335, 260). Without a parent
    // the panel stays where it is.
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void BusyPanel::showYellow(const QString &text, int progressMaximum)
{
    setFace(QColor(0xFF, 0xFF, 0x00));
    // A maximum of 0 or less leaves the label's size and colour as they were and hides the bar.
    if (progressMaximum > 0) {
        m_bar->setRange(0, progressMaximum);
        m_bar->setValue(0);
        m_bar->show();
        QFont f = m_label->font();
        f.setPointSize(12);
        m_label->setFont(f);
        QPalette lp = m_label->palette();
        lp.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
        m_label->setPalette(lp);
    } else {
        m_bar->hide();
    }
    m_label->setText(text);
    centre();
    QFrame::show();
    raise();
}

void BusyPanel::showProgress(const QString &text, int progressMaximum)
{
    // A negative maximum is clamped to 0, giving an empty range. The bar is shown only for a
    // maximum above 0.
    m_bar->setRange(0, std::max(progressMaximum, 0));
    m_bar->setValue(0);
    m_bar->setVisible(progressMaximum > 0);
    m_label->setText(text);
    centre();
    QFrame::show();
    raise();
}

void BusyPanel::setProgress(int position)
{
    // QProgressBar ignores positions outside the range set by showYellow or showProgress.
    m_bar->setValue(position);
}

// Unlike showYellow, this keeps whatever face colour and label font the panel already has.
void BusyPanel::show(const QString &text)
{
    m_bar->hide();
    m_label->setText(text);
    centre();
    QFrame::show();
    raise();
}

void BusyPanel::setText(const QString &text)
{
    m_label->setText(text);
}

void BusyPanel::hide()
{
    QFrame::hide();
}
