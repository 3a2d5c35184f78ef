/*
 * Keeps the hardware pages' five trace lists and sixteen key-picture flags, and signals each
 * change so the pages redraw only what changed.
 */
#include "devices/DevicePagesModel.h"

DevicePagesModel::DevicePagesModel(QObject *parent) : QObject(parent) {}

void DevicePagesModel::add(Memo memo, const QString &line)
{
    QStringList &lines = m_lines[std::size_t(memo)];
    lines << line;
    // Trimming after the append keeps each list at kMaxLines: the thousand-and-first line drops
    // the oldest.
    if (lines.size() > kMaxLines)
        lines.removeFirst();
    Q_EMIT lineAdded(memo, line);
}

void DevicePagesModel::clear(Memo memo)
{
    m_lines[std::size_t(memo)].clear();
    Q_EMIT memoCleared(memo);
}

void DevicePagesModel::resetKeyPictures()
{
    bool changed = false;
    for (bool &red : m_red) {
        changed = changed || red;
        red = false;
    }
    // One signal for the whole reset, and none when no picture was red.
    if (changed)
        Q_EMIT keyPicturesChanged();
}

void DevicePagesModel::setKeyPictureRed(int keyNumber)
{
    if (!IndexedArray<bool, 1, 16>::contains(keyNumber) || m_red[keyNumber])
        return;
    m_red[keyNumber] = true;
    Q_EMIT keyPicturesChanged();
}
