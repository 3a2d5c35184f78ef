/*
 * Builds the hardware configuration tabs. Most tabs are GridPage editors over station tables; the
 * KeyPads tab is a GridPage with clickable key pictures added, and the USB Interface page shows
 * lamps, status labels and trace memos. Buttons, lamps and keys do nothing themselves: each one
 * calls a Hooks entry, passing its tag or key number where it has one. Two optional models drive
 * what is displayed. A CourtPanelsModel bound with bindPanels feeds the USB status labels and
 * lamps through applyPanels. A DevicePagesModel bound with bindDevicePages feeds the memo lines
 * and the red key pictures. While a device model is bound, memos are cleared through the model so
 * that its stored lines and the widgets stay the same; without a model, the widgets are edited
 * directly.
 */
#include "app/ui/HardwareConfigPage.h"

#include "app/ui/GridPage.h"
#include "app/ui/LedIndicator.h"
#include "courts/CourtPanelsModel.h"
#include "station/ConfigurationLoader.h"
#include "devices/DevicePagesModel.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "platform/GuardedConnect.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The key pictures row by row: name and key number.
const std::pair<const char *, int> kKeyLayout[] = {{"7", 1},    {"8", 2},  {"9", 3},    {"A", 4},
                                                   {"4", 5},    {"5", 6},  {"6", 7},    {"B", 8},
                                                   {"1", 9},    {"2", 10}, {"3", 11},   {"C", 12},
                                                   {"CLR", 13}, {"0", 14}, {"ENT", 15}, {"DOT", 16}};

// Creates a read-only monospace trace memo limited to 500 blocks. Once the limit is reached,
// QPlainTextEdit drops the oldest lines from the top, so a long trace keeps only its newest 500
// lines.
QPlainTextEdit *traceMemo(QWidget *parent, const QString &name)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    memo->setMaximumBlockCount(500);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    memo->setFont(mono);
    return memo;
}

// Puts a widget inside a titled group box with narrow margins; every trace memo on this page is
// shown this way.
QWidget *titled(const QString &title, QWidget *inner, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(inner);
    return box;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// Converts a model colour into a display colour. Green is a darker shade than Lime, and any value
// not listed here is shown as black.
QColor colourOf(CourtPanelsModel::Colour colour)
{
    switch (colour) {
    case CourtPanelsModel::Colour::Red:
        return QColor(0xFF, 0, 0);
    case CourtPanelsModel::Colour::Blue:
        return QColor(0, 0, 0xFF);
    case CourtPanelsModel::Colour::Green:
        return QColor(0, 0x80, 0);
    case CourtPanelsModel::Colour::Lime:
        return QColor(0, 0xC0, 0);
    default:
        return QColor(Qt::black);
    }
}

}  // namespace

HardwareConfigPage::HardwareConfigPage(Station &station, SData &data, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_station(station), m_data(data), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("HardwareTabsheet"));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("HardwarePageControl"));
    m_pages->setUsesScrollButtons(true);

    // Timers: the seven fixed weekday rows.
    QStringList timerColumns{QStringLiteral("Day of Week")};
    // The final column order is "Day of Week", then TIME_1_ON, TIME_1_OFF through TIME_4_OFF, then
    // ACCESS_ON through NIGHT_OFF, which makes 15 columns in all.
    for (int n = 1; n <= 4; ++n)
        timerColumns << QStringLiteral("TIME_%1_ON").arg(n) << QStringLiteral("TIME_%1_OFF").arg(n);
    for (const char *name : {"ACCESS", "BELL", "NIGHT"})
        timerColumns << QLatin1String(name) + QLatin1String("_ON") << QLatin1String(name) + QLatin1String("_OFF");
    m_grids[Timers] = new GridPage(data.TimersTable(), dialogs, QStringLiteral("TimersGrid"), timerColumns, m_pages);
    DataGrid *timers = m_grids[Timers]->grid();
    for (int n = 1; n <= 4; ++n) {
        timers->setTitle(QStringLiteral("TIME_%1_ON").arg(n), QStringLiteral("Timer %1 On").arg(n));
        timers->setTitle(QStringLiteral("TIME_%1_OFF").arg(n), QStringLiteral("Timer %1 Off").arg(n));
    }
    const std::pair<const char *, const char *> named[] = {{"ACCESS", "Access"},
                                                           {"BELL", "Bell"},
                                                           {"NIGHT", "Night Light"}};
    for (const auto &[field, title] : named) {
        timers->setTitle(QLatin1String(field) + QLatin1String("_ON"), QLatin1String(title) + QLatin1String(" On"));
        timers->setTitle(QLatin1String(field) + QLatin1String("_OFF"), QLatin1String(title) + QLatin1String(" Off"));
    }
    // Every on/off column is set to width 78; "Day of Week" keeps the grid's default width.
    for (const QString &c : timerColumns)
        if (c != QLatin1String("Day of Week"))
            timers->setFieldWidth(c, 78);
    // Insert and Delete are not among these buttons, so the timer rows can be edited and reread
    // but not added or removed.
    m_grids[Timers]->navigator()->setVisibleButtons({DataNavigator::First, DataNavigator::Prior, DataNavigator::Next,
                                                     DataNavigator::Last, DataNavigator::Post, DataNavigator::Cancel,
                                                     DataNavigator::Refresh});

    // Inputs and Outputs share this column list and receive the same titles and widths in the loop
    // below.
    const QStringList ioColumns{QStringLiteral("BIT"), QStringLiteral("User Description"), QStringLiteral("Assigned"),
                                QStringLiteral("Assigned Description"), QStringLiteral("Computer Name")};
    m_grids[Inputs] = new GridPage(data.InputsTable(), dialogs, QStringLiteral("InputsGrid"), ioColumns, m_pages);
    m_grids[Outputs] = new GridPage(data.OutputsTable(), dialogs, QStringLiteral("OutputsGrid"), ioColumns, m_pages);
    for (Tab t : {Inputs, Outputs}) {
        DataGrid *g = m_grids[t]->grid();
        g->setTitle(QStringLiteral("BIT"), QStringLiteral("Bit"));
        g->setTitle(QStringLiteral("User Description"), QStringLiteral("Description"));
        g->setTitle(QStringLiteral("Assigned Description"), QStringLiteral("Assigned To"));
        g->setFieldWidth(QStringLiteral("User Description"), 240);
        g->setFieldWidth(QStringLiteral("Assigned Description"), 200);
        g->setFieldWidth(QStringLiteral("Computer Name"), 160);
    }

    m_grids[SerialDevices] =
        new GridPage(data.RS232Table(), dialogs, QStringLiteral("RS232Grid"),
                     {QStringLiteral("COMM NUMBER"), QStringLiteral("BAUD"), QStringLiteral("PARITY"),
                      QStringLiteral("DATABITS"), QStringLiteral("STOPBITS"), QStringLiteral("Assigned"),
                      QStringLiteral("Assigned Description"), QStringLiteral("Computer Name")},
                     m_pages);
    {
        DataGrid *g = m_grids[SerialDevices]->grid();
        g->setTitle(QStringLiteral("COMM NUMBER"), QStringLiteral("Port"));
        g->setTitle(QStringLiteral("BAUD"), QStringLiteral("Baud Rate"));
        g->setTitle(QStringLiteral("PARITY"), QStringLiteral("Parity"));
        g->setTitle(QStringLiteral("DATABITS"), QStringLiteral("Data Bits"));
        g->setTitle(QStringLiteral("STOPBITS"), QStringLiteral("Stop Bits"));
        g->setTitle(QStringLiteral("Assigned Description"), QStringLiteral("Assigned To"));
        g->setFieldWidth(QStringLiteral("Assigned Description"), 200);
        g->setFieldWidth(QStringLiteral("Computer Name"), 160);
        // The trace memo belongs to the serial page. It is inserted at layout index 1, between the
        // grid and the navigator row, with stretch 1 so that it shares the spare height with the
        // grid.
        m_comPortMemo = traceMemo(m_grids[SerialDevices], QStringLiteral("ComPortMemo"));
        // The filter is installed on the viewport because mouse double clicks arrive there and not
        // at the QPlainTextEdit itself; eventFilter turns them into a clear.
        m_comPortMemo->viewport()->installEventFilter(this);
        m_comPortMemo->setToolTip(QStringLiteral("Double click to clear"));
        m_grids[SerialDevices]->pageLayout()->insertWidget(
            1, titled(QStringLiteral("Serial Port Trace"), m_comPortMemo, m_grids[SerialDevices]), 1);
    }

    m_grids[ReaderFormats] =
        new GridPage(data.CardSetTable(), dialogs, QStringLiteral("CardSetGrid"),
                     {QStringLiteral("Id"), QStringLiteral("SOT"), QStringLiteral("EXPECTLEN"),
                      QStringLiteral("EOT_ONE"), QStringLiteral("EOT"), QStringLiteral("NUMSTART"),
                      QStringLiteral("NUMLENGTH"), QStringLiteral("NAMESTART"), QStringLiteral("NAMELENGTH"),
                      QStringLiteral("TYPESTART"), QStringLiteral("TYPELENGTH"), QStringLiteral("MEMOFFSET"),
                      QStringLiteral("CODEBAR")},
                     m_pages);
    {
        DataGrid *g = m_grids[ReaderFormats]->grid();
        const std::pair<const char *, const char *> titles[] = {{"Id", "Format"},
                                                                {"SOT", "Start Char"},
                                                                {"EXPECTLEN", "Length"},
                                                                {"EOT_ONE", "Prior End"},
                                                                {"EOT", "End Char"},
                                                                {"NUMSTART", "Number Start"},
                                                                {"NUMLENGTH", "Number Length"},
                                                                {"NAMESTART", "Name Start"},
                                                                {"NAMELENGTH", "Name Length"},
                                                                {"TYPESTART", "Type Start"},
                                                                {"TYPELENGTH", "Type Length"},
                                                                {"MEMOFFSET", "Number Offset"},
                                                                {"CODEBAR", "Log Reads"}};
        // Only the titles are changed here; the column widths stay at the grid defaults.
        for (const auto &[field, title] : titles)
            g->setTitle(QLatin1String(field), QLatin1String(title));
    }

    // These two grids get no column list, so DataGrid shows its default columns.
    m_grids[DownTime] = new GridPage(data.DownTimeTable(), dialogs, QStringLiteral("DownTimeGrid"), {}, m_pages);
    m_grids[ReaderErrors] = new GridPage(data.CardErrTable(), dialogs, QStringLiteral("CardErrGrid"), {}, m_pages);
    for (Tab t : {DownTime, ReaderErrors}) {
        // Both grids are read-only and have no Insert, Post or Cancel buttons: their rows can be
        // browsed, deleted or reread, but not edited or added.
        m_grids[t]->grid()->setReadOnly(true);
        m_grids[t]->navigator()->setVisibleButtons({DataNavigator::First, DataNavigator::Prior, DataNavigator::Next,
                                                    DataNavigator::Last, DataNavigator::Delete,
                                                    DataNavigator::Refresh});
    }

    // The insertion order fixes each tab's position, and showing() compares that position with a
    // Tab value. USB Interface ends up at position 5 and KeyPads at position 6.
    m_pages->addTab(m_grids[Timers], QStringLiteral("Timers"));
    m_pages->addTab(m_grids[Inputs], QStringLiteral("Inputs"));
    m_pages->addTab(m_grids[Outputs], QStringLiteral("Outputs"));
    m_pages->addTab(m_grids[SerialDevices], QStringLiteral("Serial Devices"));
    m_pages->addTab(m_grids[ReaderFormats], QStringLiteral("Reader Formats"));
    m_pages->addTab(usbPage(), QStringLiteral("USB Interface"));
    m_pages->addTab(keypadPage(), QStringLiteral("KeyPads"));
    m_pages->addTab(m_grids[DownTime], QStringLiteral("Down Time"));
    m_pages->addTab(m_grids[ReaderErrors], QStringLiteral("Reader Errors"));
    // Every tab change runs HardwarePageControlChange, which calls the hook only when the USB
    // Interface tab is the one showing.
    connectGuarded(m_pages, &QTabWidget::currentChanged, this, [this](int) { HardwarePageControlChange(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
}

// Builds the USB Interface tab. It stores the labels, lamps and memos in members that applyPanels,
// showDevicePages and the LED accessors use later.
QWidget *HardwareConfigPage::usbPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("USBTabSheet"));

    auto *board = new QGroupBox(QStringLiteral("USB Interface"), page);
    auto *boardLayout = new QGridLayout(board);
    m_usbStatus = new QLabel(board);
    m_usbStatus->setObjectName(QStringLiteral("USBStatusLabel"));
    QFont bold = m_usbStatus->font();
    bold.setBold(true);
    m_usbStatus->setFont(bold);
    boardLayout->addWidget(m_usbStatus, 0, 0, 1, 4);
    boardLayout->addWidget(new QLabel(QStringLiteral("Initialise 8255 IO"), board), 1, 0);
    auto *setup = new QPushButton(QStringLiteral("Setup"), board);
    setup->setObjectName(QStringLiteral("SetupBtn"));
    connectGuarded(setup, &QPushButton::clicked, this, [this] { m_hooks.SetupClick(); });
    boardLayout->addWidget(setup, 1, 1);
    const char *const tests[] = {"Check Keys", "Enable Keys", "Disable Keys", "Port Status"};
    auto *testRow = new QHBoxLayout;
    // The four test buttons get tags 0 to 3, both as their "Tag" property and as the argument
    // passed to Button2Click.
    for (int tag = 0; tag < 4; ++tag) {
        auto *button = new QPushButton(QLatin1String(tests[tag]), board);
        button->setObjectName(QStringLiteral("KeyTestBtn%1").arg(tag));
        button->setProperty("Tag", tag);
        connectGuarded(button, &QPushButton::clicked, this, [this, tag] { m_hooks.Button2Click(tag); });
        testRow->addWidget(button);
    }
    testRow->addStretch();
    boardLayout->addLayout(testRow, 2, 0, 1, 4);
    boardLayout->addWidget(new QLabel(QStringLiteral("Activate Screen Saver"), board), 3, 0);
    auto *saver = new QPushButton(QStringLiteral("..."), board);
    saver->setObjectName(QStringLiteral("ScreensaverButton"));
    saver->setMaximumWidth(40);
    connectGuarded(saver, &QPushButton::clicked, this, [this] { m_hooks.ScreenSaveBtnClick(); });
    boardLayout->addWidget(saver, 3, 1, Qt::AlignLeft);
    auto *extApp = new QPushButton(QStringLiteral("Test Ext Application"), board);
    extApp->setObjectName(QStringLiteral("Button6"));
    connectGuarded(extApp, &QPushButton::clicked, this, [this] { m_hooks.Button6Click(); });
    boardLayout->addWidget(extApp, 3, 2);
    // Column 3 takes up the spare width, which keeps the buttons packed to the left.
    boardLayout->setColumnStretch(3, 1);

    auto *io = new QGroupBox(QStringLiteral("Digital I/O"), page);
    auto *ioLayout = new QGridLayout(io);
    ioLayout->setHorizontalSpacing(6);
    m_outputs0 = new QLabel(io);
    m_outputs0->setObjectName(QStringLiteral("Outputs0Label"));
    m_outputs1 = new QLabel(io);
    m_outputs1->setObjectName(QStringLiteral("Outputs1Label"));
    m_inputs = new QLabel(io);
    m_inputs->setObjectName(QStringLiteral("InputsLabel"));
    m_inputsUsb = new QLabel(QStringLiteral("Inputs"), io);
    m_inputsUsb->setObjectName(QStringLiteral("InputsUSBLabel"));
    ioLayout->addWidget(new QLabel(QStringLiteral("Outputs 1 - 8"), io), 0, 0);
    ioLayout->addWidget(new QLabel(QStringLiteral("Outputs 9 - 16"), io), 1, 0);
    ioLayout->addWidget(m_inputsUsb, 2, 0);
    // The lamps show bit 8 on the left, bit 1 on the right, as the binary digits beside them.
    for (int bit = 1; bit <= 8; ++bit) {
        // The lamp column is 9 - bit, so bit 1 goes to column 8 and bit 8 to column 1. The labels
        // sit in column 10, leaving column 9 empty, and column 11 stretches.
        const int column = 1 + (8 - bit);
        for (int byte = 0; byte < 2; ++byte) {
            // Row 0 holds tags 1 to 8 and row 1 holds tags 9 to 16. For example, bit 3 in byte 1
            // has tag 11 and is named MMLED19. Output lamps are named MMLED1 to 8 and MMLED17 to
            // 24, because the input lamps use MMLED9 to 16.
            const int tag = bit + 8 * byte;
            auto *led = new LedIndicator(io);
            led->setObjectName(QStringLiteral("MMLED%1").arg(byte == 0 ? bit : bit + 16));
            led->setProperty("Tag", tag);
            led->setToolTip(QStringLiteral("Output bit %1 - click to test").arg(tag));
            connectGuarded(led, &LedIndicator::clicked, this, [this, tag] { m_hooks.OutputLEDClick(tag); });
            // The array is indexed by tag - 1, so OutputLED(tag) and applyPanels can look lamps up
            // by tag.
            m_outputLeds[std::size_t(tag - 1)] = led;
            ioLayout->addWidget(led, byte, column);
        }
        auto *in = new LedIndicator(io);
        in->setObjectName(QStringLiteral("MMLED%1").arg(bit + 8));
        in->setToolTip(QStringLiteral("Input bit %1").arg(bit));
        // Input lamps are only displays: they have no click connection, and they show the normal
        // arrow cursor.
        in->setCursor(Qt::ArrowCursor);
        m_inputLeds[std::size_t(bit - 1)] = in;
        ioLayout->addWidget(in, 2, column);
    }
    ioLayout->addWidget(m_outputs0, 0, 10);
    ioLayout->addWidget(m_outputs1, 1, 10);
    ioLayout->addWidget(m_inputs, 2, 10);
    ioLayout->setColumnStretch(11, 1);

    m_ioMemo = traceMemo(page, QStringLiteral("IOMemo"));
    m_matrixMemo = traceMemo(page, QStringLiteral("MatrixMemo"));
    m_keyMemo = traceMemo(page, QStringLiteral("KeyMemo"));
    // The three USB trace memos sit side by side in a horizontal splitter, so their widths can be
    // adjusted and together they fill the lower part of the page.
    auto *traces = new QSplitter(Qt::Horizontal, page);
    traces->addWidget(titled(QStringLiteral("8255 I/O"), m_ioMemo, traces));
    traces->addWidget(titled(QStringLiteral("Key Matrix"), m_matrixMemo, traces));
    traces->addWidget(titled(QStringLiteral("Keys"), m_keyMemo, traces));

    auto *top = new QHBoxLayout;
    top->addWidget(board, 1);
    top->addWidget(io, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(traces, 1);
    return page;
}

QWidget *HardwareConfigPage::keypadPage()
{
    // The keypad columns are three identity columns, CODE_0 to CODE_9, and then CODE_A, CODE_B,
    // CODE_C, CODE_CLR, CODE_ENT and CODE_DOT, which makes 19 in all.
    QStringList columns{QStringLiteral("Computer Name"), QStringLiteral("Assigned"),
                        QStringLiteral("Assigned Description")};
    for (int n = 0; n <= 9; ++n)
        columns << QStringLiteral("CODE_%1").arg(n);
    for (const char *key : {"A", "B", "C", "CLR", "ENT", "DOT"})
        columns << QLatin1String("CODE_") + QLatin1String(key);
    m_grids[KeyPads] = new GridPage(m_data.KeyPadsTable(), m_dialogs, QStringLiteral("KeyPadsGrid"), columns, m_pages);
    GridPage *page = m_grids[KeyPads];
    DataGrid *g = page->grid();
    g->setTitle(QStringLiteral("Assigned Description"), QStringLiteral("Assigned To"));
    g->setFieldWidth(QStringLiteral("Computer Name"), 140);
    g->setFieldWidth(QStringLiteral("Assigned Description"), 180);
    for (const QString &c : columns)
        if (c.startsWith(QLatin1String("CODE_"))) {
            // mid(5) strips the "CODE_" prefix, so the titles read "0", "A" or "CLR".
            g->setTitle(c, c.mid(5));
            g->setFieldWidth(c, 46);
        }

    auto *keys = new QGroupBox(QStringLiteral("Keypad"), page);
    auto *keyGrid = new QGridLayout(keys);
    keyGrid->setSpacing(4);
    QFont keyFont = keys->font();
    keyFont.setBold(true);
    keyFont.setPointSize(keyFont.pointSize() + 2);
    // The keys are laid out row by row in a 4×4 grid at row i / 4 and column i % 4; for example, i
    // = 12 puts "CLR" at row 3, column 0. m_keys is indexed by the key number from the table, not
    // by i, and the table uses each of 1 to 16 exactly once, so every slot is filled.
    for (int i = 0; i < 16; ++i) {
        const auto &[name, number] = kKeyLayout[i];
        QString objectName = QLatin1String(name);
        // The first character is kept and the rest is lower-cased, so "CLR" becomes "KeyClrPanel"
        // while "A" stays "KeyAPanel".
        objectName = objectName.left(1) + objectName.mid(1).toLower();
        auto *key = new QPushButton(QLatin1String(name), keys);
        key->setObjectName(QStringLiteral("Key") + objectName + QStringLiteral("Panel"));
        key->setProperty("Tag", number);
        key->setFont(keyFont);
        key->setFixedSize(56, 44);
        key->setAutoFillBackground(true);
        key->setToolTip(QStringLiteral("Press the key on the keypad, then click here to learn its code"));
        // The key number is captured by value, so each button always reports its own number to
        // CursorBtnClick.
        connectGuarded(key, &QPushButton::clicked, this, [this, n = number] { m_hooks.CursorBtnClick(n); });
        m_keys[std::size_t(number - 1)] = key;
        keyGrid->addWidget(key, i / 4, i % 4);
    }
    auto *clear = new QPushButton(QStringLiteral("Clear"), keys);
    clear->setObjectName(QStringLiteral("ClearKeypadBtn"));
    auto *defaults = new QPushButton(QStringLiteral("Default"), keys);
    defaults->setObjectName(QStringLiteral("DefaultBtn"));
    connectGuarded(clear, &QPushButton::clicked, this, [this] { m_hooks.ClearKeypadBtnClick(); });
    connectGuarded(defaults, &QPushButton::clicked, this, [this] { m_hooks.DefaultBtnClick(); });
    // Clear and Default each span two columns in row 4, under the key grid.
    keyGrid->addWidget(clear, 4, 0, 1, 2);
    keyGrid->addWidget(defaults, 4, 2, 1, 2);

    m_keyPadMemo = traceMemo(page, QStringLiteral("KeyPadMemo"));
    m_keyPadMemo->viewport()->installEventFilter(this);
    m_keyPadMemo->setToolTip(QStringLiteral("Double click to clear"));
    auto *lower = new QHBoxLayout;
    lower->addWidget(keys);
    lower->addWidget(titled(QStringLiteral("Keys Pressed"), m_keyPadMemo, page), 1);
    // Index 1 places the keypad picture and memo between the grid and the navigator row, with
    // stretch 1.
    page->pageLayout()->insertLayout(1, lower, 1);
    return page;
}

// Assumes each Tab value equals its tab's position in the tab widget.
bool HardwareConfigPage::showing(Tab tab) const
{
    return m_pages->currentIndex() == int(tab);
}

DataGrid *HardwareConfigPage::grid(Tab tab) const
{
    GridPage *page = m_grids[std::size_t(tab)];
    // Returns nullptr for a Tab that has no GridPage stored.
    return page ? page->grid() : nullptr;
}

QPushButton *HardwareConfigPage::KeyPicture(int keyNumber) const
{
    // Any number outside 1 to 16 gives nullptr, so markKeyPicture does nothing for it.
    return keyNumber >= 1 && keyNumber <= 16 ? m_keys[std::size_t(keyNumber - 1)] : nullptr;
}

void HardwareConfigPage::resetKeyPictures()
{
    // An empty style sheet returns each key to its default look; showDevicePages calls this before
    // marking keys.
    for (QPushButton *key : m_keys)
        key->setStyleSheet(QString());
}

void HardwareConfigPage::markKeyPicture(int keyNumber)
{
    if (QPushButton *key = KeyPicture(keyNumber))
        key->setStyleSheet(QStringLiteral("QPushButton { background-color: #FF0000; color: white; }"));
}

LedIndicator *HardwareConfigPage::OutputLED(int tag) const
{
    return tag >= 1 && tag <= 16 ? m_outputLeds[std::size_t(tag - 1)] : nullptr;
}

LedIndicator *HardwareConfigPage::InputLED(int bit) const
{
    return bit >= 1 && bit <= 8 ? m_inputLeds[std::size_t(bit - 1)] : nullptr;
}

// Any earlier model's connections to this page are removed first, so the old model can no longer
// repaint the page. Passing nullptr unbinds the page, and then applyPanels leaves the current
// display unchanged.
void HardwareConfigPage::bindPanels(CourtPanelsModel *panels)
{
    if (m_panels)
        disconnect(m_panels, nullptr, this, nullptr);
    m_panels = panels;
    if (panels)
        connectGuarded(panels, &CourtPanelsModel::changed, this, &HardwareConfigPage::applyPanels);
    // The page is painted immediately so it shows the new model's state without waiting for the
    // next change signal.
    applyPanels();
}

void HardwareConfigPage::applyPanels()
{
    if (!m_panels)
        return;
    const CourtPanelsModel::State &s = m_panels->state();
    m_usbStatus->setText(s.USBStatusLabel.text);
    setTextColour(m_usbStatus, colourOf(s.USBStatusLabel.colour));
    // An empty label text falls back to the caption "Inputs".
    m_inputsUsb->setText(s.InputsUSBLabel.text.isEmpty() ? QStringLiteral("Inputs") : s.InputsUSBLabel.text);
    setTextColour(m_inputsUsb, colourOf(s.InputsUSBLabel.colour));
    m_outputs0->setText(s.Outputs0Label);
    m_outputs1->setText(s.Outputs1Label);
    m_inputs->setText(s.InputsLabel);
    // The state arrays are indexed by tag and bit directly: OutputLEDs by 1 to 16 and InputLEDs by
    // 1 to 8, so index 0 is not read here.
    for (int tag = 1; tag <= 16; ++tag)
        m_outputLeds[std::size_t(tag - 1)]->setLit(s.OutputLEDs[tag]);
    for (int bit = 1; bit <= 8; ++bit)
        m_inputLeds[std::size_t(bit - 1)]->setLit(s.InputLEDs[bit]);
}

// Uses the same rebinding pattern as bindPanels: disconnect the old model, connect the new one if
// there is one, then redraw. Lines and clears are applied as they arrive, while key picture
// changes trigger a full redraw.
void HardwareConfigPage::bindDevicePages(DevicePagesModel *pages)
{
    if (m_devicePages)
        disconnect(m_devicePages, nullptr, this, nullptr);
    m_devicePages = pages;
    if (pages) {
        connectGuarded(pages, &DevicePagesModel::lineAdded, this,
                       [this](DevicePagesModel::Memo memo, const QString &line) {
                           // A memo value that memoOf does not know returns nullptr, and the line
                           // is dropped.
                           if (QPlainTextEdit *edit = memoOf(int(memo)))
                               edit->appendPlainText(line);
                       });
        connectGuarded(pages, &DevicePagesModel::memoCleared, this, [this](DevicePagesModel::Memo memo) {
            if (QPlainTextEdit *edit = memoOf(int(memo)))
                edit->clear();
        });
        connectGuarded(pages, &DevicePagesModel::keyPicturesChanged, this, &HardwareConfigPage::showDevicePages);
    }
    showDevicePages();
}

// Converts a memo code into its widget; a code outside the enumeration gives nullptr.
QPlainTextEdit *HardwareConfigPage::memoOf(int memo) const
{
    switch (DevicePagesModel::Memo(memo)) {
    case DevicePagesModel::Memo::IOMemo:
        return m_ioMemo;
    case DevicePagesModel::Memo::MatrixMemo:
        return m_matrixMemo;
    case DevicePagesModel::Memo::KeyMemo:
        return m_keyMemo;
    case DevicePagesModel::Memo::KeyPadMemo:
        return m_keyPadMemo;
    case DevicePagesModel::Memo::ComPortMemo:
        return m_comPortMemo;
    }
    return nullptr;
}

void HardwareConfigPage::showDevicePages()
{
    if (!m_devicePages)
        return;
    // Replaces each memo's whole text with the model's stored lines joined by newlines, so the
    // widgets always match the model after a rebind.
    for (int m = 0; m < DevicePagesModel::kMemoCount; ++m)
        memoOf(m)->setPlainText(m_devicePages->lines(DevicePagesModel::Memo(m)).join(u'\n'));
    // All keys are reset before the red ones are marked, so a key the model no longer reports as
    // red does not stay red.
    resetKeyPictures();
    for (int key = 1; key <= 16; ++key)
        if (m_devicePages->keyPictureRed(key))
            markKeyPicture(key);
}

void HardwareConfigPage::parametersLoaded()
{
    // This runs for the keypad and matrix memos. With a model bound, the clear and the "keypad
    // disabled" line go through the model, which passes them back through memoCleared and
    // lineAdded. The continue skips the direct edit below, which is used only when no model is
    // bound.
    for (DevicePagesModel::Memo memo : {DevicePagesModel::Memo::KeyPadMemo, DevicePagesModel::Memo::MatrixMemo}) {
        if (m_devicePages) {
            m_devicePages->clear(memo);
            if (!m_station.parameters.KeyPad)
                m_devicePages->add(memo, ConfigurationLoader::kKeypadDisabledLine);
            continue;
        }
        QPlainTextEdit *edit = memoOf(int(memo));
        edit->clear();
        if (!m_station.parameters.KeyPad)
            edit->appendPlainText(ConfigurationLoader::kKeypadDisabledLine);
    }
}

void HardwareConfigPage::clearByteLabels()
{
    // Empties the two output byte labels and the input byte label.
    for (QLabel *label : {m_outputs0, m_outputs1, m_inputs})
        label->clear();
}

void HardwareConfigPage::HardwarePageControlChange()
{
    // The hook is called only when the USB Interface tab becomes the current one; changes to other
    // tabs are ignored.
    if (showing(USBInterface))
        m_hooks.HardwarePageControlChange();
}

bool HardwareConfigPage::eventFilter(QObject *watched, QEvent *event)
{
    // A double click on either filtered memo clears it. When a model is bound, the clear goes
    // through the model so its stored lines are cleared as well. Returning true consumes the
    // event, so the default double-click word selection does not happen.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_keyPadMemo->viewport()) {
            // KeyPadMemoDblClick
            if (m_devicePages)
                m_devicePages->clear(DevicePagesModel::Memo::KeyPadMemo);
            else
                m_keyPadMemo->clear();
            return true;
        }
        if (watched == m_comPortMemo->viewport()) {
            // ComPortMemoDblClick
            if (m_devicePages)
                m_devicePages->clear(DevicePagesModel::Memo::ComPortMemo);
            else
                m_comPortMemo->clear();
            return true;
        }
    }
    // Every other event and watched object is passed to QWidget's handling unchanged.
    return QWidget::eventFilter(watched, event);
}
