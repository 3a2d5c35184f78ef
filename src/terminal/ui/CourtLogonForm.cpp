/*
 * Shows the player log-on dialog as a view that LogonController drives. build() places widgets at
 * fixed positions and registers each under a LogonItem in m_items. The controller then reads and
 * sets them by item through setText, text, setVisible, setFocus and the list calls. Input flows
 * back to the controller: text changes go to InputChanged, on-screen keys to KeyPanelClick, and
 * focus moves to FocusChanged. Key releases go to ObjectKeyUp or MemberOptionsListKeyUp, and show,
 * hide and activation go to FormShow, FormHide and FormActivate. Several panels share one
 * rectangle, and the controller shows one at a time through setVisible, which also raises it.
 */
#include "terminal/ui/CourtLogonForm.h"

#include "terminal/LogonController.h"
#include "terminal/ui/WindowKeyboard.h"
#include "platform/GuardedConnect.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The prompt's place, which the error panel also covers.
const QRect kPromptRect(10, 116, 370, 54);
const QRect kDetailRect(10, 176, 370, 150);
// The place shared by the option list and the inputs of a request: one of them at a time. Tall
// enough for a main menu of eleven entries without scrolling.
const QRect kOptionAreaRect(10, 332, 370, 174);
// Shared by the rich-text information and the future-status list.
const QRect kInfoRect(388, 10, 390, 300);
// Shared by the member status list and the keypad panel. The scroll-key panel takes the right-hand
// 70 px of this same place.
const QRect kStatusRect(388, 316, 390, 190);

QColor fromColorRef(int color)
{
    // Reads the low byte as red, the next as green and the third as blue. For example, 0x0000FF
    // gives red 255 and 0xFF0000 gives blue 255.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Sets only the WindowText colour and the boldness; the background is left as it is.
void paint(QWidget *w, const QColor &text, bool bold)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, text);
    w->setPalette(palette);
    QFont font = w->font();
    font.setBold(bold);
    w->setFont(font);
}

bool isKey(const QKeyEvent *key, std::initializer_list<int> keys)
{
    for (int k : keys)
        if (key->key() == k)
            return true;
    return false;
}

}  // namespace

CourtLogonForm::CourtLogonForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CourtLogonForm"));
    setWindowTitle(QStringLiteral("Player Logon"));
    setFixedSize(kClientWidth, kClientHeight);
    // The window starts out staying on top.
    setStayOnTop(true);
    m_keyboard = new WindowKeyboard(this);
    build();
    // Listens to focus changes across the whole application; onFocusChanged keeps only those
    // inside this window.
    connectGuarded(qApp, &QApplication::focusChanged, this, &CourtLogonForm::onFocusChanged);
}

CourtLogonForm::~CourtLogonForm()
{
    // The inputs go with the window: nothing they do on the way reaches the log-on any more.
    disconnect(qApp, nullptr, this, nullptr);
    setController(nullptr);
}

void CourtLogonForm::setController(LogonController *controller)
{
    // The controller's view is cleared only while it still points at this form.
    if (m_controller && m_controller->view() == this)
        m_controller->setView(nullptr);
    m_controller = controller;
    if (m_controller)
        m_controller->setView(this);
}

void CourtLogonForm::setStayOnTop(bool stayOnTop)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // Unchanged flags return early, which avoids making a new native window.
    if (windowFlags() == flags)
        return;
    // New flags make a new native window: Qt hides the window and it is shown again. That is no
    // closing of the window, so the log-on on it goes on.
    const bool shown = QDialog::isVisible();
    // m_reflagging makes showEvent and hideEvent skip FormShow and FormHide during Qt's hide and
    // show.
    m_reflagging = true;
    setWindowFlags(flags);
    // The window is shown again only if it was visible before.
    if (shown)
        QDialog::show();
    m_reflagging = false;
}

// --- building ----------------------------------------------------------------------------------

QLineEdit *CourtLogonForm::addEdit(QWidget *parent, LogonItem item, const QString &name, int maxLength, bool password)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // A positive maxLength also limits the input to digits, for example "[0-9]{0,8}" for 8. With 0
    // there is neither a length limit nor a validator.
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxLength)), edit));
    }
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    // The filter is what passes this input's key releases to the controller.
    edit->installEventFilter(this);
    // textChanged also fires for text set by code, so the controller hears about its own setText
    // calls too.
    connectGuarded(edit, &QLineEdit::textChanged, this, [this, item] {
        if (m_controller)
            m_controller->InputChanged(item);
    });
    // Adding the same item again replaces the earlier widget in the map.
    m_items[item] = edit;
    return edit;
}

QLabel *CourtLogonForm::addLabel(QWidget *parent, const QString &text, const QRect &geometry, const QString &name)
{
    auto *label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QFrame *CourtLogonForm::addPanel(LogonItem item, const QString &name, const QRect &geometry)
{
    auto *panel = new QFrame(this);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setGeometry(geometry);
    m_items[item] = panel;
    return panel;
}

void CourtLogonForm::addKey(QWidget *parent, const QString &caption, int keyNumber, const QRect &geometry)
{
    auto *key = new QPushButton(caption, parent);
    key->setObjectName(QStringLiteral("Key%1Panel").arg(keyNumber));
    // The "Tag" property holds the keypad key number.
    key->setProperty("Tag", keyNumber);
    // The keys never take the focus, so it stays on the input the log-on stands on.
    key->setFocusPolicy(Qt::NoFocus);
    key->setGeometry(geometry);
    connectGuarded(key, &QPushButton::clicked, this, [this, keyNumber] {
        if (m_controller)
            m_controller->KeyPanelClick(keyNumber);
    });
    m_keys[keyNumber] = key;
}

void CourtLogonForm::build()
{
    // Member number and PIN.
    QLabel *numberCaption = addLabel(this, QStringLiteral("Membership Number:"), QRect(10, 14, 180, 22));
    QLineEdit *number = addEdit(this, LogonItem::MemberNumberEdit, QStringLiteral("MemberNumberEdit"), 8, false);
    number->setGeometry(200, 10, 170, 30);
    // Companions follow their item in setVisible, so the caption shows and hides with its input.
    m_companions[LogonItem::MemberNumberEdit] = {numberCaption};
    QLabel *pinCaption = addLabel(this, QStringLiteral("Membership PIN Code:"), QRect(10, 54, 180, 22));
    QLineEdit *pin = addEdit(this, LogonItem::MemberPINEdit, QStringLiteral("MemberPINEdit"), 8, true);
    pin->setGeometry(200, 50, 170, 30);
    m_companions[LogonItem::MemberPINEdit] = {pinCaption};
    // A hidden 2×2 input. onFocusChanged does not report focus moving to it.
    QLineEdit *dummy = addEdit(this, LogonItem::DummyEdit, QStringLiteral("DummyEdit"), 0, false);
    dummy->setGeometry(380, 90, 2, 2);
    dummy->hide();

    // The prompt, with the message panel over it.
    QLabel *prompt = addLabel(this, QString(), kPromptRect, QStringLiteral("LogonLabel"));
    prompt->setWordWrap(true);
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setAutoFillBackground(true);
    {
        QPalette palette = prompt->palette();
        // The prompt's background takes the tooltip base colour; the error panel over it uses the
        // same colour.
        palette.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
        prompt->setPalette(palette);
    }
    paint(prompt, Qt::blue, true);
    m_items[LogonItem::LogonLabel] = prompt;

    // The member's details, balances and the quote of a request.
    QFrame *detail = addPanel(LogonItem::DetailPanel, QStringLiteral("DetailPanel"), kDetailRect);
    addLabel(detail, QStringLiteral("Member:"), QRect(8, 6, 204, 20));
    m_items[LogonItem::NameLabel] = addLabel(detail, QString(), QRect(214, 6, 150, 20), QStringLiteral("NameLabel"));
    addLabel(detail, QStringLiteral("Subscription Account Balance:"), QRect(8, 26, 204, 20));
    m_items[LogonItem::SubsBalanceLabel] =
        addLabel(detail, QString(), QRect(214, 26, 150, 20), QStringLiteral("SubsBalanceLabel"));
    addLabel(detail, QStringLiteral("Light Account Balance:"), QRect(8, 46, 204, 20));
    m_items[LogonItem::LightBalanceLabel] =
        addLabel(detail, QString(), QRect(214, 46, 150, 20), QStringLiteral("LightBalanceLabel"));
    QLabel *option = addLabel(detail, QString(), QRect(8, 68, 354, 20), QStringLiteral("OptionLabel"));
    m_items[LogonItem::OptionLabel] = option;
    // A fixed-pitch font keeps the columns of the fee lines aligned.
    const QFont fixed(QStringLiteral("Monospace"));
    // The fee labels stack 18 px apart, at 88, 106 and 124.
    int top = 88;
    for (auto [item, name] : {std::pair{LogonItem::MemberFeeLabel, "MemberFeeLabel"},
                              std::pair{LogonItem::VisitorFeeLabel, "VisitorFeeLabel"},
                              std::pair{LogonItem::TotalFeeLabel, "TotalFeeLabel"}}) {
        QLabel *fee = addLabel(detail, QString(), QRect(8, top, 200, 18), QString::fromLatin1(name));
        fee->setFont(fixed);
        m_items[item] = fee;
        top += 18;
    }
    QLabel *status = addLabel(detail, QString(), QRect(210, 106, 152, 20), QStringLiteral("StatusLabel"));
    paint(status, Qt::red, true);
    m_items[LogonItem::StatusLabel] = status;

    // The option list and the inputs of a request share one place.
    QFrame *options = addPanel(LogonItem::OptionsPanel, QStringLiteral("OptionsPanel"), kOptionAreaRect);
    m_optionsList = new QListWidget(options);
    m_optionsList->setObjectName(QStringLiteral("MemberOptionsList"));
    // The list sits 4 px inside its panel on every side.
    m_optionsList->setGeometry(4, 4, kOptionAreaRect.width() - 8, kOptionAreaRect.height() - 8);
    m_optionsList->installEventFilter(this);
    // Mouse events reach the list's viewport, not the list; itemOf maps the viewport back to
    // MemberOptionsList.
    m_optionsList->viewport()->installEventFilter(this);
    m_items[LogonItem::MemberOptionsList] = m_optionsList;

    QFrame *time = addPanel(LogonItem::TimePanel, QStringLiteral("TimePanel"), kOptionAreaRect);
    QLineEdit *start = addEdit(time, LogonItem::StartTimeEdit, QStringLiteral("StartTimeEdit"), 0, false);
    // With a mask, an empty input displays only its separator, which setText and text handle
    // specially.
    start->setInputMask(QStringLiteral("99:99; "));
    start->setGeometry(10, 10, 90, 30);
    addLabel(time, QStringLiteral("HH:MM 24 hour format"), QRect(110, 14, 240, 22));
    QLineEdit *duration = addEdit(time, LogonItem::DurationEdit, QStringLiteral("DurationEdit"), 3, false);
    duration->setGeometry(10, 46, 90, 30);
    addLabel(time, QStringLiteral("Minutes"), QRect(110, 50, 240, 22));
    QLabel *timePrompt = addLabel(time,
                                  QStringLiteral("Enter the starting time for this session - then enter the "
                                                 "duration for the session"),
                                  QRect(10, 82, 350, 40));
    timePrompt->setWordWrap(true);

    QFrame *extra = addPanel(LogonItem::ExtraTimePanel, QStringLiteral("ExtraTimePanel"), kOptionAreaRect);
    addLabel(extra, QStringLiteral("Extra Time [min]:"), QRect(10, 14, 150, 22));
    addEdit(extra, LogonItem::ExtraTimeEdit, QStringLiteral("ExtraTimeEdit"), 3, false)->setGeometry(170, 10, 90, 30);
    addLabel(extra, QStringLiteral("Enter the number of extra minutes for this session"), QRect(10, 82, 350, 40))
        ->setWordWrap(true);

    QFrame *opponent = addPanel(LogonItem::OpponentPINPanel, QStringLiteral("OpponentPINPanel"), kOptionAreaRect);
    addLabel(opponent, QStringLiteral("Enter Opponent's PIN:"), QRect(10, 14, 160, 22));
    addEdit(opponent, LogonItem::OpponentPINEdit, QStringLiteral("OpponentPINEdit"), 6, true)
        ->setGeometry(170, 10, 110, 30);
    addLabel(opponent, QStringLiteral("or swipe opponent's card"), QRect(10, 44, 260, 20));
    m_items[LogonItem::OpponentCountLabel] =
        addLabel(opponent, QString(), QRect(240, 44, 120, 20), QStringLiteral("OpponentCountLabel"));
    addLabel(opponent, QStringLiteral("Enter the PIN code of the opponent or swipe the opponent's card"),
             QRect(10, 82, 350, 40))
        ->setWordWrap(true);

    QFrame *payment = addPanel(LogonItem::PaymentPanel, QStringLiteral("PaymentPanel"), kOptionAreaRect);
    addLabel(payment, QStringLiteral("Enter Payment Amount [R]:"), QRect(10, 14, 180, 22));
    addEdit(payment, LogonItem::PaymentEdit, QStringLiteral("PaymentEdit"), 6, false)->setGeometry(200, 10, 110, 30);
    addLabel(payment, QStringLiteral("Enter the amount for this payment"), QRect(10, 82, 350, 40))->setWordWrap(true);

    QFrame *newPin = addPanel(LogonItem::NewPINCodePanel, QStringLiteral("NewPINCodePanel"), kOptionAreaRect);
    m_items[LogonItem::NewPINCodeLabel] = addLabel(newPin, QStringLiteral("Enter NEW PIN Code:"),
                                                   QRect(10, 14, 180, 22), QStringLiteral("NewPINCodeLabel"));
    addEdit(newPin, LogonItem::NewPINCodeEdit, QStringLiteral("NewPINCodeEdit"), 6, true)
        ->setGeometry(200, 10, 110, 30);
    addLabel(newPin, QStringLiteral("Enter the new PIN code for this member"), QRect(10, 82, 350, 40))
        ->setWordWrap(true);

    // The message panel lies over the prompt.
    m_errorPanel = addPanel(LogonItem::ErrorPanel, QStringLiteral("ErrorPanel"), kPromptRect);
    {
        QPalette palette = m_errorPanel->palette();
        palette.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
        m_errorPanel->setPalette(palette);
    }
    auto *errorLayout = new QVBoxLayout(m_errorPanel);
    // Narrow margins leave the wrapped error text most of the panel's 54 px height.
    errorLayout->setContentsMargins(6, 1, 6, 1);
    auto *errorLabel = new QLabel(m_errorPanel);
    errorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setAlignment(Qt::AlignCenter);
    paint(errorLabel, Qt::red, true);
    errorLayout->addWidget(errorLabel);
    m_items[LogonItem::ErrorLabel] = errorLabel;

    // Right: the club information (or the future bookings) and the member's status.
    m_richEdit = new QTextEdit(this);
    m_richEdit->setObjectName(QStringLiteral("RichEdit"));
    m_richEdit->setReadOnly(true);
    // The information view never takes the focus, so keys stay with the log-on inputs.
    m_richEdit->setFocusPolicy(Qt::NoFocus);
    m_richEdit->setGeometry(kInfoRect);
    m_items[LogonItem::RichEdit] = m_richEdit;
    m_futureStatusList = new QListWidget(this);
    m_futureStatusList->setObjectName(QStringLiteral("FutureStatusListBox"));
    m_futureStatusList->setFocusPolicy(Qt::NoFocus);
    m_futureStatusList->setFont(fixed);
    m_futureStatusList->setGeometry(kInfoRect);
    m_items[LogonItem::FutureStatusListBox] = m_futureStatusList;
    m_memberStatusList = new QListWidget(this);
    m_memberStatusList->setObjectName(QStringLiteral("MemberStatusListBox"));
    m_memberStatusList->setFocusPolicy(Qt::NoFocus);
    // In the window's own font its rule line of 86 "-" fits the list's width.
    m_memberStatusList->setGeometry(kStatusRect);
    m_items[LogonItem::MemberStatusListBox] = m_memberStatusList;

    // The on-screen keys (the keypad layout's key numbers) and the scroll keys.
    QFrame *keypad = addPanel(LogonItem::KeypadPanel, QStringLiteral("KeypadPanel"), kStatusRect);
    const struct {
        const char *caption;
        int key;
        int row;
        int column;
    } keys[] = {{"7", 1, 0, 0},  {"8", 2, 0, 1},    {"9", 3, 0, 2},  {"4", 5, 1, 0},
                {"5", 6, 1, 1},  {"6", 7, 1, 2},    {"1", 9, 2, 0},  {"2", 10, 2, 1},
                {"3", 11, 2, 2}, {"Esc", 13, 3, 0}, {"0", 14, 3, 1}, {"Enter", 15, 3, 2}};
    for (const auto &k : keys)
        addKey(keypad, QString::fromLatin1(k.caption), k.key, QRect(10 + k.column * 90, 6 + k.row * 45, 84, 40));
    // kStatusRect.right() is 388 + 390 - 1 = 777, so the panel starts at x 707 and is 70 px wide.
    QFrame *scroll = addPanel(LogonItem::ScrollKeyPanel, QStringLiteral("ScrollKeyPanel"),
                              QRect(kStatusRect.right() - 70, kStatusRect.top(), 70, kStatusRect.height()));
    addKey(scroll, QStringLiteral("\u25B2"), 4, QRect(8, 10, 54, 70));
    addKey(scroll, QStringLiteral("\u25BC"), 16, QRect(8, 100, 54, 70));
    // Both key panels stay hidden until the controller shows them.
    keypad->hide();
    scroll->hide();

    QLabel *test = addLabel(this, QStringLiteral(".."), QRect(kClientWidth - 18, kClientHeight - 16, 14, 14),
                            QStringLiteral("TestExceptPanel"));
    // A double-click on this small corner label reaches TestExceptPanelDblClick through
    // eventFilter.
    test->installEventFilter(this);
    test->hide();
    m_items[LogonItem::TestExceptPanel] = test;

    // Every panel that shares a place starts hidden. The number input, the prompt, the information
    // view and the member status list stay visible.
    for (LogonItem panel : {LogonItem::DetailPanel, LogonItem::OptionsPanel, LogonItem::TimePanel,
                            LogonItem::ExtraTimePanel, LogonItem::OpponentPINPanel, LogonItem::PaymentPanel,
                            LogonItem::NewPINCodePanel, LogonItem::ErrorPanel, LogonItem::FutureStatusListBox})
        m_items[panel]->hide();
    // The PIN input and its caption start hidden; setVisible on MemberPINEdit shows both together.
    pin->hide();
    pinCaption->hide();
}

// --- parts of the window -----------------------------------------------------------------------

QWidget *CourtLogonForm::widget(LogonItem item) const
{
    const auto it = m_items.find(item);
    return it == m_items.end() ? nullptr : it->second;
}

QLineEdit *CourtLogonForm::lineEdit(LogonItem item) const
{
    // Returns null when the item is missing or its widget is not a QLineEdit.
    return qobject_cast<QLineEdit *>(widget(item));
}

QLabel *CourtLogonForm::label(LogonItem item) const
{
    return qobject_cast<QLabel *>(widget(item));
}

QWidget *CourtLogonForm::keyPanel(int keyNumber) const
{
    const auto it = m_keys.find(keyNumber);
    return it == m_keys.end() ? nullptr : it->second;
}

LogonItem CourtLogonForm::itemOf(const QObject *object) const
{
    // A linear search over the map; the list's viewport is not in the map, so it is checked on its
    // own.
    for (const auto &[item, w] : m_items)
        if (w == object)
            return item;
    if (object == m_optionsList->viewport())
        return LogonItem::MemberOptionsList;
    return LogonItem::None;
}

void CourtLogonForm::setVisible(LogonItem item, bool visible)
{
    if (QWidget *w = widget(item)) {
        w->setVisible(visible);
        // Raising puts the shown widget above any other panel in the same place.
        if (visible)
            w->raise();
    }
    const auto it = m_companions.find(item);
    if (it != m_companions.end())
        for (QWidget *companion : it->second)
            companion->setVisible(visible);
}

bool CourtLogonForm::isVisible(LogonItem item) const
{
    const QWidget *w = widget(item);
    // isVisibleTo(this) answers for the widget within the window, even while the window itself is
    // hidden.
    return w && w->isVisibleTo(this);
}

void CourtLogonForm::setEnabled(LogonItem item, bool enabled)
{
    if (QWidget *w = widget(item))
        w->setEnabled(enabled);
}

bool CourtLogonForm::isEnabled(LogonItem item) const
{
    const QWidget *w = widget(item);
    return w && w->isEnabled();
}

void CourtLogonForm::setText(LogonItem item, const QString &text)
{
    QWidget *w = widget(item);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // A masked input whose text trims to ":" is its own empty state, so it is cleared and the
        // cursor goes to the start.
        if (!edit->inputMask().isEmpty() && text.trimmed() == QLatin1String(":")) {
            edit->setText(QString());
            edit->setCursorPosition(0);
        } else {
            edit->setText(text);
        }
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(text);
    } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
        rich->setPlainText(text);
    }
}

QString CourtLogonForm::text(LogonItem item) const
{
    const QWidget *w = widget(item);
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->inputMask().isEmpty() ? edit->text() : edit->displayText();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *list = qobject_cast<const QListWidget *>(w))
        return list->currentItem() ? list->currentItem()->text() : QString();
    if (const auto *rich = qobject_cast<const QTextEdit *>(w))
        return rich->toPlainText();
    return {};
}

void CourtLogonForm::setAlert(LogonItem item, bool alert)
{
    QWidget *w = widget(item);
    if (!w)
        return;
    // The error label is always bold: red for an alert, blue otherwise. Other items are red and
    // bold for an alert, and black and normal otherwise.
    if (item == LogonItem::ErrorLabel)
        paint(w, alert ? Qt::red : Qt::blue, true);
    else
        paint(w, alert ? Qt::red : Qt::black, alert);
}

void CourtLogonForm::setFocus(LogonItem item)
{
    QWidget *w = widget(item);
    // None, or an item with no widget, gives the focus to the dialog itself.
    if (item == LogonItem::None || !w) {
        QDialog::setFocus(Qt::OtherFocusReason);
        return;
    }
    // Checked before the focus moves, so only a newly entered input gets its text selected.
    const bool entering = focusWidget() != w;
    w->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && entering) {
        // Typing replaces what an input holds when it is entered.
        if (edit->inputMask().isEmpty())
            edit->selectAll();
        else
            edit->setSelection(0, edit->displayText().size());
    }
}

void CourtLogonForm::setLines(LogonItem item, const QStringList &lines)
{
    if (auto *list = qobject_cast<QListWidget *>(widget(item))) {
        list->clear();
        list->addItems(lines);
    }
}

int CourtLogonForm::currentRow(LogonItem item) const
{
    const auto *list = qobject_cast<const QListWidget *>(widget(item));
    // -1 also stands for an item that is missing or not a list.
    return list ? list->currentRow() : -1;
}

void CourtLogonForm::setCurrentRow(LogonItem item, int row)
{
    if (auto *list = qobject_cast<QListWidget *>(widget(item)))
        list->setCurrentRow(row);
}

void CourtLogonForm::moveErrorPanel(int left, int top, int height)
{
    m_errorPanel->move(left, top);
    // A negative height keeps the panel's current height.
    if (height >= 0)
        m_errorPanel->resize(m_errorPanel->width(), height);
}

void CourtLogonForm::setPlayerInformation(const QString &text, int color, const QString &font)
{
    // The first call records the view's font as the base. Each later font string is applied on top
    // of that base, and an empty one restores it.
    if (!m_informationFont)
        m_informationFont = m_richEdit->font();
    QFont chosen = *m_informationFont;
    if (!font.isEmpty())
        chosen.fromString(font);
    m_richEdit->setFont(chosen);
    QPalette palette = m_richEdit->palette();
    // The colour number is read through fromColorRef.
    palette.setColor(QPalette::Text, fromColorRef(color));
    m_richEdit->setPalette(palette);
    m_richEdit->setPlainText(text);
}

// --- the window --------------------------------------------------------------------------------

void CourtLogonForm::showWindow()
{
    if (!m_placed) {
        // Centred on the primary screen only the first time it is shown; after that it keeps its
        // place.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        m_placed = true;
    }
    QDialog::show();
    // The input the log-on stands on gets the keyboard, so no click is needed to type.
    m_keyboard->take();
}

void CourtLogonForm::takeKeyboard()
{
    m_keyboard->take();
}

void CourtLogonForm::hideWindow()
{
    // The keyboard is released before the window hides.
    m_keyboard->cancel();
    QDialog::hide();
}

bool CourtLogonForm::windowVisible() const
{
    return QDialog::isVisible();
}

bool CourtLogonForm::isActiveForm() const
{
    // Active means shown and also the active window.
    return QDialog::isVisible() && isActiveWindow();
}

void CourtLogonForm::bringToFront()
{
    raise();
    activateWindow();
}

void CourtLogonForm::processMessages()
{
    // Runs the pending events before the call returns.
    QCoreApplication::processEvents();
}

// --- events ------------------------------------------------------------------------------------

void CourtLogonForm::onFocusChanged(QWidget *, QWidget *now)
{
    // Ignores focus outside this window, a focus change to nothing, and any change while no
    // controller is set.
    if (!m_controller || !now || now->window() != this)
        return;
    const LogonItem item = itemOf(now);
    // Widgets without an item, and the dummy input, are not reported.
    if (item != LogonItem::None && item != LogonItem::DummyEdit)
        m_controller->FocusChanged(item);
}

bool CourtLogonForm::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_controller)
        return QDialog::eventFilter(watched, event);
    const LogonItem item = itemOf(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab and Backtab both go to FocusNext, which picks the next input.
        if (isKey(key, {Qt::Key_Tab, Qt::Key_Backtab})) {
            m_controller->FocusNext();
            return true;
        }
        // Enter and Esc act when the key is released.
        if (isKey(key, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}))
            return true;
        break;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeated releases are ignored, so a held key acts once.
        if (key->isAutoRepeat())
            break;
        if (item == LogonItem::MemberOptionsList) {
            // Every key released on the option list is consumed after its handler runs.
            m_controller->MemberOptionsListKeyUp(key->key());
            return true;
        }
        if (item != LogonItem::None && item != LogonItem::TestExceptPanel) {
            m_controller->ObjectKeyUp(key->key());
            // Any other mapped item reports the key, but only the Enter and Esc releases are
            // consumed; other keys go on to the widget.
            return isKey(key, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (item == LogonItem::MemberOptionsList)
            m_controller->MemberOptionsMove();
        break;
    case QEvent::MouseButtonDblClick:
        if (item == LogonItem::MemberOptionsList)
            m_controller->MemberOptionsListDblClick();
        else if (item == LogonItem::TestExceptPanel)
            m_controller->TestExceptPanelDblClick();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CourtLogonForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show made by the program, and not by the re-flagging, counts as the form showing.
    if (!event->spontaneous() && !m_reflagging && m_controller)
        m_controller->FormShow();
}

void CourtLogonForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous() && !m_reflagging && m_controller)
        m_controller->FormHide();
}

void CourtLogonForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Reports only the window becoming active, not losing activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_controller)
        m_controller->FormActivate();
}

void CourtLogonForm::keyPressEvent(QKeyEvent *event)
{
    // The dialog's own Enter and Esc (accept, reject) do not apply: the log-on decides.
    if (isKey(event, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})) {
        // Accepting the event keeps it from reaching the parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
