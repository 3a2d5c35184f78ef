#pragma once

#include <QRegularExpression>
#include <QTextBrowser>

// A viewer for received HTML mail: Qt's rich text runs no script, scripts are left out of the text
// shown, and this viewer loads no resource at all (no remote images, no local files) and follows
// no link.
class SafeHtmlViewer : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeHtmlViewer(QWidget *parent = nullptr) : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }
    void showMail(const QString &html)
    {
        static const QRegularExpression scripts(QStringLiteral("<script\\b.*?</script\\s*>"),
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::DotMatchesEverythingOption);
        QString text = html;
        text.remove(scripts);
        setHtml(text);
    }
    QVariant loadResource(int, const QUrl &) override { return {}; }
};
