#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

class DataNavigator;
class Dataset;
class Dialogs;
class FieldBinder;
class QPlainTextEdit;
class QPushButton;

// The configuration's "Info Screen" page: the text shown to members on the terminal (Setup
// "Player Information") with its font (Setup "Player Information Font", the toolkit's font
// description) and its colour (Setup "Player Information Color", stored with red in the low
// byte). The page and the terminal show the text in both.
class InfoScreenPage : public QWidget {
    Q_OBJECT
public:
    InfoScreenPage(Dataset &setup, Dialogs &dialogs, QWidget *parent = nullptr);

    // The font and colour dialogs (empty answer: cancelled). Defaults: the platform's dialogs.
    std::function<std::optional<QFont>(const QFont &current)> chooseFont;
    std::function<std::optional<QColor>(const QColor &current)> chooseColour;

    // The font dialog preset with the text's font; on OK the row is edited, the whole text takes
    // the font (stored with the row), and the row is posted.
    void FontBtnClick();
    // The colour dialog with the text's colour; on OK the text takes the colour, the Setup colour
    // is set to it and the row is posted.
    void ColorBtnClick();

    QPlainTextEdit *InfoMemo() const { return m_memo; }
    DataNavigator *navigator() const { return m_navigator; }

private:
    void showColour();
    void post(const std::function<void()> &change);

    Dataset &m_setup;
    Dialogs &m_dialogs;
    FieldBinder *m_binder;
    QPlainTextEdit *m_memo;
    DataNavigator *m_navigator;
    QFont m_defaultFont;  // the text's font while the Setup row names none
};
