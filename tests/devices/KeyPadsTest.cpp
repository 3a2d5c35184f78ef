#include "DeviceRig.h"

namespace {

class KeyPadsTest : public DeviceRig {
protected:
    StationKeyPads &keyPads() { return devices->keyPads(); }
    KeypadPage &page() { return devices->keypadPage(); }
    Dataset &table() { return data->KeyPadsTable(); }
    int code(int keypadId, const QString &column)
    {
        return clubDb()
            .value(QStringLiteral("SELECT \"%1\" FROM \"KEYPADS\" WHERE \"Id\" = ?").arg(column.toUpper()), {keypadId})
            .toInt();
    }
    TKeysFound decode(int code)
    {
        TKeysFound key{0, 0, QString(), QString(), DateTime()};
        keyPads().DecodeKey(code, key);
        return key;
    }
    // Presses a key on the simulated board with the keypad in use.
    void pressOnBoard(int code)
    {
        sim->pressKey(code);
        deliver();
    }
};

TEST_F(KeyPadsTest, SetupLoadsThisStationsFirstFourKeypads)
{
    const QString me = QString::fromLatin1(kName);
    addKeypad(QStringLiteral("OTHERPC"), 1);
    addKeypad(StationKeyPads::kDefaultPadName, 1);
    addKeypad(QStringLiteral(" courtpc "), 1);  // the name is compared trimmed and upper-cased
    addKeypad(QString(), 2);                    // the master's own
    addKeypad(me, 7);                           // no such keypad type
    addKeypad(me, 3);
    addKeypad(me, 4);
    addKeypad(me, 2);  // a fifth keypad: not loaded
    start();

    ASSERT_EQ(keyPads().KeyPads.size(), 4u);
    EXPECT_EQ(keyPads().KeyPads[0].Name, "COURTPC-Player Terminal");
    EXPECT_EQ(keyPads().KeyPads[1].Assigned, 2);
    EXPECT_EQ(keyPads().KeyPads[3].AssignedDescription, "Door C");
    const TKeyArray &clear = keyPads().KeyArrays[0][12];
    EXPECT_EQ(clear.KeyNumber, 13);
    EXPECT_EQ(clear.Code, 53);
    EXPECT_EQ(clear.Caption, "[COURTPC-Player Terminal] Clear");
    EXPECT_TRUE(clear.KeyChar.isEmpty());
    EXPECT_EQ(keyPads().KeyArrays[0][13].KeyChar, "0");

    EXPECT_EQ(clubDb()
                  .value(QStringLiteral("SELECT COUNT(*) FROM \"KEYPADS\" WHERE \"Computer Name\" = ?"),
                         {StationKeyPads::kDefaultPadName})
                  .toInt(),
              0);
    EXPECT_EQ(count("Keypad [] ignored - unknown assignment: 7"), 1);

    // A slave does not take the rows without a name.
    station.isMaster = false;
    keyPads().SetupKeyPads();
    EXPECT_EQ(keyPads().KeyPads.size(), 4u);
    EXPECT_EQ(keyPads().KeyPads[1].Assigned, 3);
}

TEST_F(KeyPadsTest, DecodingTakesTheLaterKeypadForASharedCode)
{
    addKeypad(QString::fromLatin1(kName), 1);
    addKeypad(QString::fromLatin1(kName), 2);
    start();
    // Door A's "Clear" (21) is also the player keypad's "Enter" here.
    clubDb().exec(QStringLiteral("UPDATE \"KEYPADS\" SET \"CODE_ENT\" = 21 WHERE \"Assigned\" = 1"));
    keyPads().SetupKeyPads();

    const TKeysFound shared = decode(21);
    EXPECT_EQ(shared.KeyNumber, 13);
    EXPECT_EQ(shared.Pad, 1);
    EXPECT_EQ(shared.Caption, "[COURTPC-Door A] Clear");
    EXPECT_EQ(shared.Time, clock.now());

    const TKeysFound seven = decode(37);
    EXPECT_EQ(seven.KeyNumber, 1);
    EXPECT_EQ(seven.KeyChar, "7");
    EXPECT_EQ(seven.Pad, 0);
    EXPECT_EQ(decode(33).KeyNumber, 0);  // no keypad has it: left as it was
}

TEST_F(KeyPadsTest, SetupResetsTheDoorsAndEmptiesTheRing)
{
    start();
    ring().KeysFound[3] = {5, 0, QStringLiteral("x"), QStringLiteral("4"), DateTime()};
    io->doors().AccessDoors[1].PINBuffer = QStringLiteral("12");
    keyPads().SetupKeyPads();
    EXPECT_TRUE(ring().KeysFound[3].isEmpty());
    EXPECT_TRUE(io->doors().AccessDoors[1].PINBuffer.isEmpty());
}

TEST_F(KeyPadsTest, ACodeIsLearnedByPressingAKeyAndClickingItsPicture)
{
    addKeypad(QString::fromLatin1(kName), 1);
    clubDb().exec(QStringLiteral("UPDATE \"KEYPADS\" SET \"CODE_7\" = 0"));
    start();
    station.parameters.KeyPad = true;
    station.configurationMode = true;
    devices->CheckIOWStatus(1);
    ASSERT_TRUE(table().locate(QStringLiteral("Assigned"), 1));
    const int id = table().fieldByName(QStringLiteral("Id")).asInt();

    // Without a key pressed a click does nothing.
    page().CursorBtnClick(1);
    EXPECT_TRUE(dialogs.shown.empty());

    pressOnBoard(33);
    ASSERT_EQ(board().LastKeyCode, 33);
    dialogs.answers = {Dialogs::Answer::No};
    page().CursorBtnClick(1);
    EXPECT_EQ(dialogs.texts().last(),
              "Are you sure you want to assign this code to this key on keypad [COURTPC - Player Terminal] ?");
    EXPECT_EQ(code(id, QStringLiteral("Code_7")), 0);
    EXPECT_EQ(board().LastKeyCode, 33);

    dialogs.answers = {Dialogs::Answer::Yes};
    page().CursorBtnClick(1);
    EXPECT_EQ(code(id, QStringLiteral("Code_7")), 33);
    EXPECT_EQ(board().LastKeyCode, -1);
    EXPECT_EQ(devices->pages().lines(DevicePagesModel::Memo::KeyPadMemo).last(), "Key code has been assigned!");
    // The post reloaded the keypads: the code is key 7 now.
    EXPECT_EQ(decode(33).KeyNumber, 1);

    // An empty name on the master shows the station's name.
    clubDb().exec(QStringLiteral("UPDATE \"KEYPADS\" SET \"Computer Name\" = NULL"));
    table().refreshTable();
    pressOnBoard(34);
    page().CursorBtnClick(2);
    EXPECT_EQ(dialogs.texts().last(),
              "Are you sure you want to assign this code to this key on keypad [COURTPC - Player Terminal] ?");
}

TEST_F(KeyPadsTest, ShowKeyPressPaintsTheKeyAndMovesToItsKeypad)
{
    addKeypad(QString::fromLatin1(kName), 1);
    addKeypad(QString::fromLatin1(kName), 3);  // door B, direct: 9 = 35
    addKeypad(QStringLiteral("OTHERPC"), 2);   // door A of another station: 7 = 5
    start();
    station.parameters.KeyPad = true;
    station.configurationMode = true;
    devices->CheckIOWStatus(1);
    table().first();

    pressOnBoard(35);
    page().ShowKeyPress();
    EXPECT_TRUE(devices->pages().keyPictureRed(3));
    EXPECT_EQ(table().fieldByName(QStringLiteral("Assigned")).asInt(), 3);
    EXPECT_EQ(board().ShownKeyCode, -1);

    // A code of another station's keypad: unassigned here, the grid goes back, the pictures clear.
    pressOnBoard(5);
    page().ShowKeyPress();
    EXPECT_FALSE(devices->pages().keyPictureRed(3));
    EXPECT_EQ(table().fieldByName(QStringLiteral("Assigned")).asInt(), 3);
    EXPECT_EQ(devices->pages().lines(DevicePagesModel::Memo::KeyPadMemo).last(), "[Code: 5] Unassigned");

    // Nothing waiting: nothing changes.
    const int lines = int(devices->pages().lines(DevicePagesModel::Memo::KeyPadMemo).size());
    page().ShowKeyPress();
    EXPECT_EQ(devices->pages().lines(DevicePagesModel::Memo::KeyPadMemo).size(), lines);

    page().KeyPadMemoDblClick();
    EXPECT_TRUE(devices->pages().lines(DevicePagesModel::Memo::KeyPadMemo).isEmpty());
}

TEST_F(KeyPadsTest, ClearAndDefaultFillTheCurrentKeypad)
{
    addKeypad(QString::fromLatin1(kName), 2);
    start();
    ASSERT_TRUE(table().locate(QStringLiteral("Assigned"), 2));
    const int id = table().fieldByName(QStringLiteral("Id")).asInt();

    dialogs.answers = {Dialogs::Answer::Yes};
    page().ClearKeypadBtnClick();
    EXPECT_EQ(dialogs.texts().last(), "Are you sure you want to clear all the key codes for this keypad?");
    for (const QString &column : KeypadLayout::defaultColumns())
        EXPECT_EQ(code(id, column), 0) << column.toStdString();
    EXPECT_EQ(decode(8).KeyNumber, 0);

    // Not on a ribbon cable, directly on the interface, but then not sure: nothing written.
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::No, Dialogs::Answer::Yes, Dialogs::Answer::No};
    page().DefaultBtnClick();
    EXPECT_EQ(dialogs.texts(),
              QStringList({KeypadPage::kRibbonQuestion, KeypadPage::kDirectQuestion, KeypadPage::kDirectConfirmation}));
    EXPECT_EQ(code(id, QStringLiteral("Code_A")), 0);

    // Ribbon cable, sure: door A's ribbon-cable codes.
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    page().DefaultBtnClick();
    EXPECT_EQ(dialogs.texts(), QStringList({KeypadPage::kRibbonQuestion, KeypadPage::kRibbonConfirmation}));
    EXPECT_EQ(code(id, QStringLiteral("Code_0")), 21);
    EXPECT_EQ(code(id, QStringLiteral("Code_CLR")), 23);
    EXPECT_EQ(decode(23).KeyNumber, 13);  // reloaded

    // Directly on the interface.
    dialogs.answers = {Dialogs::Answer::No, Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    page().DefaultBtnClick();
    EXPECT_EQ(code(id, QStringLiteral("Code_0")), 22);

    // A keypad of no known type has no defaults: no question either.
    clubDb().exec(QStringLiteral("UPDATE \"KEYPADS\" SET \"Assigned\" = 9"));
    table().refreshTable();
    dialogs.shown.clear();
    page().DefaultBtnClick();
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
