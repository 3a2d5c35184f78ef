#pragma once

#include <QObject>
#include <QString>
#include <array>

// The captions of the main window's ten court panels: the running session of each court (name,
// opponents, start and end). The session check writes them on the master and the slave panels on
// a slave; the main window shows them. Courts above 10 have no caption.
class CourtCaptions : public QObject {
    Q_OBJECT
public:
    static constexpr int kCaptionCourts = 10;

    explicit CourtCaptions(QObject *parent = nullptr) : QObject(parent) {}

    static bool hasCaption(int court) { return court >= 1 && court <= kCaptionCourts; }

    // Empty for a court without a caption or a free court.
    QString Caption(int court) const { return hasCaption(court) ? m_captions[std::size_t(court - 1)] : QString(); }
    // Ignored for a court without a caption.
    void SetCaption(int court, const QString &text)
    {
        if (!hasCaption(court))
            return;
        QString &caption = m_captions[std::size_t(court - 1)];
        if (caption == text)
            return;
        caption = text;
        Q_EMIT captionChanged(court, text);
    }
    void Clear(int court) { SetCaption(court, QString()); }

Q_SIGNALS:
    void captionChanged(int court, const QString &text);

private:
    std::array<QString, kCaptionCourts> m_captions;
};
