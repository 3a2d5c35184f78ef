#pragma once

#include "platform/ProgressDisplay.h"

#include <QDialog>

#include <functional>

class AttachmentList;
class DataGrid;
class DataNavigator;
class Dataset;
class Dialogs;
class FieldBinder;
class GeneralMail;
class MailQueue;
class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

// The general-mail window "General Emails": the templates of table GeneralEMails in a grid with
// their navigator, the fields of the current template, its attachments ("Add", "Clear"), the
// button "Create eMail" and the busy panel with "Cancel" of the run. Created hidden at start-up,
// after the main window and the data module; bind() joins it to the mail logic.
class EmailDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit EmailDetailsForm(QWidget *parent = nullptr);

    void bind(GeneralMail &general, MailQueue &queue, Dataset &templates, Dialogs &dialogs);

    // SetEditPanel: the template's attachments shown; a template already used is read-only.
    void SetEditPanel();
    void CreateButtonClick();
    void CancelBtnClick();
    void AddAttachmentBtnClick();
    void ClearAttachmentBtnClick();

    // The busy panel of the run, as the run's progress display.
    ProgressDisplay &busyPanel() { return m_busy; }

    QPushButton *CreateButton() const { return m_create; }
    QPushButton *CancelBtn() const { return m_cancel; }
    QFrame *BusyPanel() const { return m_busyFrame; }
    QLabel *BusyLabel() const { return m_busyLabel; }
    DataNavigator *Navigator() const { return m_navigator; }
    FieldBinder *binder() const { return m_binder; }
    AttachmentList *ListView() const { return m_list; }

    // The file dialog of "Add" (tests answer it).
    std::function<QString()> chooseFile;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Busy final : public ProgressDisplay {
    public:
        explicit Busy(EmailDetailsForm &form) : m_form(form) {}
        void open(const QString &, const QString &text, int maximum, int) override;
        void setText(const QString &text) override;
        void setMaximum(int maximum) override;
        void setPosition(int position) override;
        void close() override;

    private:
        EmailDetailsForm &m_form;
    };

    GeneralMail *m_general = nullptr;
    MailQueue *m_queue = nullptr;
    Dataset *m_templates = nullptr;
    Dialogs *m_dialogs = nullptr;
    DataGrid *m_grid = nullptr;
    DataNavigator *m_navigator = nullptr;
    FieldBinder *m_binder = nullptr;
    AttachmentList *m_list = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_clear = nullptr;
    QFrame *m_busyFrame = nullptr;
    QLabel *m_busyLabel = nullptr;
    QProgressBar *m_busyBar = nullptr;
    QPushButton *m_cancel = nullptr;
    Busy m_busy{*this};
};
