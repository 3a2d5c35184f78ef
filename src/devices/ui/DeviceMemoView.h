#pragma once

#include "devices/DevicePagesModel.h"

#include <QPlainTextEdit>
#include <functional>

// One of the trace lists of the USB and keypad pages (IOMemo, MatrixMemo, KeyMemo, KeyPadMemo),
// read-only, following its lines in DevicePagesModel. A double-click runs `onDoubleClick` (the
// keypad list empties itself so).
class DeviceMemoView : public QPlainTextEdit {
    Q_OBJECT
public:
    DeviceMemoView(DevicePagesModel &pages, DevicePagesModel::Memo memo, QWidget *parent = nullptr);

    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    DevicePagesModel::Memo m_memo;
};
