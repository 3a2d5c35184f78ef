/*
 * Paints the label's text as a glyph run from a QRawFont. The first time a character is seen, its
 * glyph index and horizontal advance are looked up and cached. A font change drops the raw font
 * and the cache, so both are rebuilt from the new font on the next paint. Characters are placed
 * one after another by their advances, with no kerning or shaping, and the run is centred in the
 * contents rect. The frame is drawn first, so it shows even when the text is empty.
 */
#include "app/ui/ClockPanel.h"

#include <QEvent>
#include <QGlyphRun>
#include <QPainter>

ClockPanel::ClockPanel(QWidget *parent) : QLabel(parent) {}

void ClockPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_font = QRawFont();
        m_glyphs.clear();
    }
    QLabel::changeEvent(event);
}

const ClockPanel::Glyph &ClockPanel::glyph(QChar c)
{
    const auto found = m_glyphs.constFind(c);
    if (found != m_glyphs.constEnd())
        return *found;
    // The raw font is made here on first need, so the first paint after construction or a font
    // change pays for it.
    if (!m_font.isValid())
        m_font = QRawFont::fromFont(font());
    Glyph g;
    const QList<quint32> indexes = m_font.glyphIndexesForString(QString(c));
    // A character the font cannot map keeps glyph 0 and zero advance, so it takes no width.
    if (!indexes.isEmpty()) {
        g.index = indexes.first();
        const QList<QPointF> advances = m_font.advancesForGlyphIndexes(indexes);
        g.advance = advances.isEmpty() ? 0 : advances.first().x();
    }
    return *m_glyphs.insert(c, g);
}

void ClockPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QString shown = text();
    if (shown.isEmpty())
        return;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(shown.size());
    positions.reserve(shown.size());
    qreal x = 0;
    for (const QChar c : shown) {
        const Glyph &g = glyph(c);
        indexes << g.index;
        positions << QPointF(x, 0);
        x += g.advance;
    }
    // If the font could not be turned into a raw font, only the frame is drawn.
    if (!m_font.isValid())
        return;
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    // Centred in the panel, on the baseline a line of the font has there.
    const QRectF area = contentsRect();
    const qreal height = m_font.ascent() + m_font.descent();
    // x is now the run's total width. For example, a 100-wide area and a 60-wide run start at left
    // plus 20.
    const QPointF origin(area.left() + (area.width() - x) / 2,
                         area.top() + (area.height() - height) / 2 + m_font.ascent());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawGlyphRun(origin, run);
}
