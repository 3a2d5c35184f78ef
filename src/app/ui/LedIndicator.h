#pragma once

#include <QAbstractButton>

// A small lamp: lit lime, grey when off. Clickable when the page lets a click test it.
class LedIndicator : public QAbstractButton {
    Q_OBJECT
public:
    explicit LedIndicator(QWidget *parent = nullptr);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_lit = false;
};
