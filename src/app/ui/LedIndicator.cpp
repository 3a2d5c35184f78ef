/*
 * Paints a round lamp inside its fixed 18 by 18 square, with a radial highlight toward the upper
 * left. It repaints only when the lit state actually changes.
 */
#include "app/ui/LedIndicator.h"

#include <QPainter>
#include <QRadialGradient>

LedIndicator::LedIndicator(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
}

void LedIndicator::setLit(bool lit)
{
    if (m_lit == lit)
        return;
    m_lit = lit;
    update();
}

void LedIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5 inset keeps the one-pixel outline inside the widget. For example, the 18-wide
    // rectangle becomes a 15-wide circle centred at 9,9, and the highlight is centred at 6,6 with
    // a radius of 15/1.4, about 10.7.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Lit: bright lime with a pale glint; unlit: a dull grey, so the two never look alike.
    const QColor face = m_lit ? QColor(0x00, 0xFF, 0x00) : QColor(0x5A, 0x5A, 0x5A);
    QRadialGradient glow(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() / 1.4);
    glow.setColorAt(0, m_lit ? QColor(0xE0, 0xFF, 0xE0) : face.lighter(125));
    glow.setColorAt(1, face);
    painter.setBrush(glow);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    painter.drawEllipse(r);
}
