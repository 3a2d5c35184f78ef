#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

// The about box (caption "About Tessoran"): the program's name, the version memo ("Software
// Information:", the program file, its description, "Version: " and "Folder: " with the data
// folder) and the notice, followed by "-" and the current year.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    static const QString kCaption;  // "About Tessoran"
    static const QString kNotice;   // the notice before "-" and the year

    AboutBox(const QString &programFile, const QString &version, const QString &dataFolder, int currentYear,
             QWidget *parent = nullptr);

    QPlainTextEdit *VersionMemo() const { return m_memo; }
    QLabel *NoticeLabel() const { return m_notice; }

private:
    // TAboutBox.FormCreate: the notice gets "-" and the year.
    void FormCreate(int currentYear);

    QPlainTextEdit *m_memo;
    QLabel *m_notice;
};
