#pragma once

#include <QObject>

#include <functional>

class AttachmentList;
class FieldBinder;
class MailConnection;
class MailQueue;
class MailReceiver;
class MailSender;
class ProgressDisplay;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SafeHtmlViewer;
class QWidget;
class SData;
class Station;

// The mail part of the EMails page: the buttons "Details", "Clear", "Receive", "Send" and
// "Connect" above the grid, and the details panel of the current row (addresses, subject, dates,
// journal, contents, attachments with "Add" and "Clear", and a viewer for HTML contents that runs
// no script and loads nothing from outside).
class EMailsPageControls : public QObject {
    Q_OBJECT
public:
    struct Parts {
        MailQueue *queue = nullptr;
        MailSender *sender = nullptr;
        MailReceiver *receiver = nullptr;
        MailConnection *connection = nullptr;
        ProgressDisplay *busy = nullptr;
    };

    // Fills the page's empty buttons row and details panel.
    EMailsPageControls(Station &station, SData &data, Parts parts, QWidget *buttonsPanel, QWidget *detailsPanel);

    // The details panel set for the current row: colours by state, editable only while waiting,
    // HTML contents in the viewer.
    void EnableEMailDetails();
    void EmailDetailsButtonClick();
    void AddAttachmentBtnClick();
    void ClearAttachmentBtnClick();

    FieldBinder *binder() const { return m_binder; }
    AttachmentList *ListView() const { return m_list; }
    SafeHtmlViewer *HtmlViewer() const { return m_html; }
    QPushButton *button(const QString &caption) const;
    // A send or receive run is in progress.
    bool runInProgress() const;

    // The file dialog of "Add" (tests answer it).
    std::function<QString()> chooseFile;

private:
    Station &m_station;
    SData &m_data;
    Parts m_parts;
    QWidget *m_details;
    FieldBinder *m_binder;
    AttachmentList *m_list;
    SafeHtmlViewer *m_html;
    QPlainTextEdit *m_contents;
    QPushButton *m_addAttachment;
    QPushButton *m_clearAttachments;
    QList<QPushButton *> m_buttons;
};
