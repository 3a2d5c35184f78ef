/*
 * Implements the mail connection panel as a raised frame over its parent: a bold title, a
 * read-only memo, a progress bar without text and a Cancel button whose click calls the
 * CancelBtnClick hook. The mail run drives it through clearMemo, addLine, setProgress and
 * showPanel. reset() returns it to its default size, centred and hidden.
 */
#include "app/ui/ConnectionPanel.h"
#include "platform/GuardedConnect.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

const QString ConnectionPanel::kTitle = QStringLiteral("EMail Internet Connection");

ConnectionPanel::ConnectionPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ConnectionPanel"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    auto *title = new QLabel(kTitle, this);
    title->setObjectName(QStringLiteral("ConnectionTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("ConnectionMemo"));
    m_memo->setReadOnly(true);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ConnectionProgressBar"));
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("ConnectionCancelBtn"));
    connectGuarded(m_cancel, &QPushButton::clicked, this, [this] { m_hooks.CancelBtnClick(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_memo, 1);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // The panel starts hidden, at its default size and centred.
    reset();
}

void ConnectionPanel::reset()
{
    resize(420, 260);
    // The position is worked out from the parent's size at this moment; a parent smaller than 420
    // by 260 gives negative offsets.
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    hide();
}

void ConnectionPanel::addLine(const QString &text)
{
    QTextCursor cursor(m_memo->document());
    // Inserting at the start puts the newest line on top.
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text + u'\n');
}

void ConnectionPanel::clearMemo()
{
    m_memo->clear();
}

void ConnectionPanel::showPanel(bool visible)
{
    if (visible) {
        // The panel is re-centred on each show because the parent may have been resized since
        // reset(); raise() keeps it above its siblings.
        if (QWidget *p = parentWidget())
            move((p->width() - width()) / 2, (p->height() - height()) / 2);
        show();
        raise();
    } else {
        hide();
    }
}

void ConnectionPanel::setProgress(int position, int maximum)
{
    // The maximum is set before the value, so a position above the old maximum is not rejected.
    m_bar->setMaximum(maximum);
    m_bar->setValue(position);
}
