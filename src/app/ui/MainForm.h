#pragma once

#include <QMainWindow>

// The club program's one main window: the courts, the members, the configuration and the data
// browser share it.
class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);
};
