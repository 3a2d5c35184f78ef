/*
 * Builds one button for each key in KeypadLayout and places it by key number in a four-column
 * grid. Each click is sent to the keypad page, and every button is repainted red or plain whenever
 * the model says its key pictures changed.
 */
#include "devices/ui/KeypadPictures.h"

#include "devices/DevicePagesModel.h"
#include "devices/KeypadLayout.h"
#include "devices/KeypadPage.h"
#include "platform/GuardedConnect.h"

#include <QGridLayout>
#include <QPushButton>

namespace {

QString pictureName(const KeypadLayout::Key &key)
{
    QString name = QString::fromLatin1(key.Name).toLower();
    // The name is lower-cased and its first letter raised again, so a key named "DOT" gives
    // "KeyDotPanel".
    name[0] = name[0].toUpper();
    return QStringLiteral("Key") + name + QStringLiteral("Panel");
}

}  // namespace

KeypadPictures::KeypadPictures(DevicePagesModel &pages, KeypadPage &page, QWidget *parent)
    : QWidget(parent), m_pages(pages)
{
    auto *grid = new QGridLayout(this);
    for (const KeypadLayout::Key &key : KeypadLayout::keys()) {
        auto *button = new QPushButton(QString::fromLatin1(key.Name), this);
        button->setObjectName(pictureName(key));
        button->setProperty("tag", key.KeyNumber);
        button->setMinimumSize(48, 40);
        button->setAutoFillBackground(true);
        const int index = key.KeyNumber - 1;
        // Key numbers start at 1, so key 6 has index 5 and sits in row 1, column 1.
        grid->addWidget(button, index / 4, index % 4);
        m_pictures[index] = button;
        connectGuarded(button, &QPushButton::clicked, this,
                       [&page, number = key.KeyNumber] { page.CursorBtnClick(number); });
    }
    connectGuarded(&pages, &DevicePagesModel::keyPicturesChanged, this, &KeypadPictures::paint);
    paint();
}

QPushButton *KeypadPictures::picture(int keyNumber) const
{
    return keyNumber >= 1 && keyNumber <= 16 ? m_pictures[keyNumber - 1] : nullptr;
}

void KeypadPictures::paint()
{
    for (int number = 1; number <= 16; ++number) {
        QPushButton *button = m_pictures[number - 1];
        // An empty style sheet gives the button its default look again.
        button->setStyleSheet(m_pages.keyPictureRed(number) ? QStringLiteral("background-color: red;") : QString());
    }
}
