/*
 * Shows a mail's attachment paths as a file list and builds the Add/Clear box around it.
 * ShowAttachments replaces the items and m_files together, so a row number is also an index into
 * m_files. The double-click handler uses that index to pick the path it passes to open.
 */
#include "mail/ui/AttachmentList.h"

#include "mail/MailText.h"
#include "platform/GuardedConnect.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFileInfo>
#include <QMimeDatabase>

AttachmentList::AttachmentList(QWidget *parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("AttachmentListView"));
    setViewMode(QListView::ListMode);
    setIconSize(QSize(16, 16));
    setMaximumHeight(90);
    connectGuarded(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        const int index = row(item);
        // Nothing happens when no open callback is set or the row falls outside the stored paths.
        if (open && index >= 0 && index < m_files.size())
            open(m_files.at(index));
    });
}

void AttachmentList::ShowAttachments(const QString &attachments)
{
    clear();
    m_files = MailText::shownAttachments(attachments);
    static const QFileIconProvider icons;
    const QMimeDatabase types;
    for (const QString &path : m_files) {
        const QFileInfo info(path);
        // Each item shows the file's icon and bare name; the tooltip adds the full path and the
        // MIME type's description.
        auto *item = new QListWidgetItem(icons.icon(info), info.fileName(), this);
        item->setToolTip(path + QStringLiteral("\n") + types.mimeTypeForFile(info).comment());
    }
}

AttachmentList::Box AttachmentList::makeBox(QWidget *parent)
{
    Box box;
    box.list = new AttachmentList(parent);
    box.add = new QPushButton(QStringLiteral("Add"), parent);
    box.add->setObjectName(QStringLiteral("AddAttachmentBtn"));
    box.clear = new QPushButton(QStringLiteral("Clear"), parent);
    box.clear->setObjectName(QStringLiteral("ClearAttachmentBtn"));
    box.layout = new QHBoxLayout;
    box.layout->addWidget(box.list, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(box.add);
    buttons->addWidget(box.clear);
    buttons->addStretch();
    box.layout->addLayout(buttons);
    return box;
}

QString AttachmentList::chooseFile(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Select File to Attach to eMail"), QString(),
                                        QStringLiteral("All Files (*)"));
}
