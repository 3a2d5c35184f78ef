#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>

class QHBoxLayout;
class QPushButton;

// The attachments of a mail or a general-mail template as a list of files (small icons, display
// name, type name); a double click opens the n-th file (AttachmentFiles) through `open`.
class AttachmentList : public QListWidget {
    Q_OBJECT
public:
    explicit AttachmentList(QWidget *parent = nullptr);

    // ShowAttachments: the paths of "Attachments" up to the first empty line.
    void ShowAttachments(const QString &attachments);
    const QStringList &AttachmentFiles() const { return m_files; }

    std::function<void(const QString &fileName)> open;

    // The list with its buttons "Add" and "Clear" beside it, as the mail windows show it.
    struct Box {
        AttachmentList *list;
        QPushButton *add;
        QPushButton *clear;
        QHBoxLayout *layout;
    };
    static Box makeBox(QWidget *parent);
    // The file dialog of "Add": "Select File to Attach to eMail", all files.
    static QString chooseFile(QWidget *parent);

private:
    QStringList m_files;
};
