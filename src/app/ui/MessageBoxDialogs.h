#pragma once

#include "platform/Dialogs.h"

class QWidget;

// Messages and questions as message boxes over the active window.
class MessageBoxDialogs final : public Dialogs {
public:
    void message(Kind kind, const QString &text) override;
    Answer ask(const QString &text) override;
};
