/*
 * Shows one memo read-only, starting with the lines the model already holds and then following
 * only that memo's added and cleared signals.
 */
#include "devices/ui/DeviceMemoView.h"
#include "platform/GuardedConnect.h"

DeviceMemoView::DeviceMemoView(DevicePagesModel &pages, DevicePagesModel::Memo memo, QWidget *parent)
    : QPlainTextEdit(parent), m_memo(memo)
{
    setReadOnly(true);
    // QPlainTextEdit drops its oldest blocks first, so the view never keeps more than kMaxLines
    // lines.
    setMaximumBlockCount(DevicePagesModel::kMaxLines);
    for (const QString &line : pages.lines(memo))
        appendPlainText(line);
    connectGuarded(&pages, &DevicePagesModel::lineAdded, this, [this](DevicePagesModel::Memo m, const QString &line) {
        if (m == m_memo)
            appendPlainText(line);
    });
    connectGuarded(&pages, &DevicePagesModel::memoCleared, this, [this](DevicePagesModel::Memo m) {
        if (m == m_memo)
            clear();
    });
}

void DeviceMemoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (onDoubleClick)
        onDoubleClick();
    else
        QPlainTextEdit::mouseDoubleClickEvent(event);
}
