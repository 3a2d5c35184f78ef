#pragma once

#include <QHash>
#include <QLabel>
#include <QRawFont>

// The status bar's clock: a panel whose text changes every second. It paints its text from the
// font's glyphs, each character's looked up once, rather than laying the text out afresh each
// second (the clock's characters are digits and separators, which the font sets side by side).
class ClockPanel : public QLabel {
public:
    explicit ClockPanel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Glyph {
        quint32 index = 0;
        qreal advance = 0;
    };
    const Glyph &glyph(QChar c);

    QRawFont m_font;
    QHash<QChar, Glyph> m_glyphs;
};
