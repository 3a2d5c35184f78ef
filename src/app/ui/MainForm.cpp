#include "app/ui/MainForm.h"

#include <QApplication>
#include <QLabel>

MainForm::MainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QApplication::applicationDisplayName());
    auto *placeholder = new QLabel(tr("Courts"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 700);
}
