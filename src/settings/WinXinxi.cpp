/*
 * Runs the settings window: it shows the stored settings row, lets the item administrator change
 * one setting at a time and checks each input before storing it. Two tables, plainSettings() and
 * fieldLists(), describe the rows of controls by object name and wording, and the constructor
 * connects their buttons to shared handlers. A changing handler checks the administrator, asks or
 * lets a file be picked, validates and stores. After a stored change loadSettings reads the row
 * again, publishes it to the shared state and refreshes the controls.
 */
#include "settings/WinXinxi.h"

#include "desktop/Dialogs.h"
#include "desktop/ElidedLabel.h"
#include "desktop/LongWork.h"
#include "formats/images/Pictures.h"
#include "records/MyHelper.h"
#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "store/Clock.h"
#include "store/RuntimePaths.h"

#include "ui_WinXinxi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>

namespace settings {

namespace {

const QString kError = QStringLiteral("错误");
const QString kPictureFilter = QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif)");

// Both the label of a flag and the comparison in changeSetting use these words, so they have to
// come from one place.
QString yesNo(bool on)
{
    return on ? QStringLiteral("是") : QStringLiteral("否");
}

} // namespace

// QLabel::setText is not virtual: called through the base pointer it would bypass the setText of
// an ElidedLabel. The cast picks the right one.
void showText(QLabel *label, const QString &text)
{
    if (auto *elided = qobject_cast<desktop::ElidedLabel *>(label))
        elided->setText(text);
    else
        label->setText(text);
}

// Counterpart of showText. The visible text of an elided label can be shortened, so the full text
// is fetched for the comparison with an input in changeSetting.
QString shownText(const QLabel *label)
{
    if (const auto *elided = qobject_cast<const desktop::ElidedLabel *>(label))
        return elided->fullText();
    return label->text();
}

// One row of the window with a single value: the input for the new value, the label with the
// stored one, the button and the wording. Controls are found by object name, so these names must
// match the form. The length check applies only when maxLength is above 0.
struct WinXinxi::PlainSetting {
    Setting setting;
    Input input;
    QString inputName;
    QString currentName;
    QString buttonName;
    QString questionTitle;
    QString question;
    QString same; // empty: a value equal to the stored one is stored again
    QString alarm;
    QString record;
    QString emptyError; // empty: an empty value is allowed
    int minLength = 0;
    int maxLength = 0;
    QString lengthError;
};

// The click handlers keep references to entries of this list, so it has to be static and must not
// change after it is built.
const QList<WinXinxi::PlainSetting> &WinXinxi::plainSettings()
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    const auto plain = [](Setting setting, Input input, QString inputName, QString currentName, QString buttonName,
                          QString title, QString question, QString same, QString alarm, QString record) {
        PlainSetting p;
        p.setting = setting;
        p.input = input;
        p.inputName = std::move(inputName);
        p.currentName = std::move(currentName);
        p.buttonName = std::move(buttonName);
        p.questionTitle = std::move(title);
        p.question = std::move(question);
        p.same = std::move(same);
        p.alarm = std::move(alarm);
        p.record = std::move(record);
        return p;
    };
    // Adds the checks for empty and for length to an entry made by plain. Entries that do not go
    // through it accept an empty text and any length.
    const auto limited = [](PlainSetting p, QString emptyError, int minLength, int maxLength, QString lengthError) {
        p.emptyError = std::move(emptyError);
        p.minLength = minLength;
        p.maxLength = maxLength;
        p.lengthError = std::move(lengthError);
        return p;
    };
    static const QList<PlainSetting> settings = {
        limited(plain(Setting::SysName, Input::Text, s("txtSysName"), s("lbSysName"), s("btUpdtSysName"),
                      s("更改系统名称确认"), s("确定更改系统名称吗?"), s("填写的系统名称与原名称相同，不需修改。"),
                      s("更改系统名称"), s("更改系统名称为：")),
                s("请填写系统名称。"), 6, 16, s("系统名称应为6-16个字。")),
        limited(plain(Setting::Danwei, Input::Text, s("txtDanwei"), s("lbDanwei"), s("btDanwei"), s("更改单位名称确认"),
                      s("确定更改单位名称吗?"), s("填写的单位名称与原名称相同，不需修改。"), s("更改单位名称"),
                      s("更改单位名称为：")),
                s("请填写单位名称。"), 1, 15, s("单位名称应在15字以内。")),
        plain(Setting::Fenbianlv, Input::Combo, s("cmbFenbianlv"), s("lbFenbianlv"), s("btUpdtWinMax"),
              s("更改分辨率确认"), s("确定更改分辨率吗?"), s("选择的分辨率与原分辨率相同，不需修改。"), s("更改分辨率"),
              s("更改分辨率为：")),
        plain(Setting::WaibuIp, Input::Address, s("tbWeb"), s("lbWeb"), s("btWeb"), s("更改外部ip确认"),
              s("确定更改外部ip吗?"), QString(), s("更改外部ip"), s("更改外部ip为：")),
        plain(Setting::Port, Input::Port, s("tbPort"), s("lbPort"), s("btPort"), s("更改端口确认"),
              s("确定更改端口吗?"), QString(), s("更改端口"), s("更改端口为：")),
        plain(Setting::UseWeb, Input::Flag, s("cbUseWeb"), s("tbUseWeb"), s("btUseWeb"), s("更改是否使用Web确认"),
              s("确定更改是否使用Web吗?"), s("是否使用Web与原是否使用Web相同，不需修改。"), s("更改是否使用Web"),
              s("更改是否使用Web为：")),
        plain(Setting::AutoStartWeb, Input::Flag, s("cbAutoStartWeb"), s("tbAutoStartWeb"), s("btAutoStartWeb"),
              s("更改是否自动启动Web确认"), s("确定更改是否自动启动Web吗?"),
              s("是否自动启动Web与原自动启动Web相同，不需修改。"), s("更改自动启动Web"), s("更改自动启动Web为：")),
        plain(Setting::CanWebMohu, Input::Flag, s("cbCanWebMohu"), s("tbCanWebMohu"), s("btUpdtCanWebMohu"),
              s("更改是否允许Web模糊检索确认"), s("确定更改是否允许Web模糊检索吗?"),
              s("是否允许Web模糊检索与原更改是否允许Web模糊检索相同，不需修改。"), s("更改是否允许Web模糊检索"),
              s("更改是否允许Web模糊检索为：")),
        plain(Setting::CanDuozd, Input::Flag, s("cbCanDuozd"), s("tbCanDuozd"), s("btUpdtCanDuozd"),
              s("更改是否允许Web多字段检索确认"), s("确定更改是否允许Web多字段检索吗?"),
              s("是否允许Web多字段检索与原是否允许Web多字段检索相同，不需修改。"), s("更改是否允许Web多字段检索"),
              s("更改是否允许Web多字段检索为：")),
        plain(Setting::WebGuihuan, Input::Flag, s("cbWebGuihuan"), s("lbWebGuihuan"), s("btWebGuihuan"),
              s("更改是否允许web归还确认"), s("确定更改是否允许web归还吗?"),
              s("是否允许web归还与原是否允许web归还相同，不需修改。"), s("更改是否允许web归还"),
              s("更改是否允许web归还为：")),
        plain(Setting::LogoWidth, Input::Number, s("numericLogoWidth"), s("lbLogoWidth"), s("btLogoWidth"),
              s("更改显示宽度确认"), s("确定更改Web网页Logo显示宽度(像素)吗?"),
              s("显示宽度与原显示宽度相同，不需修改。"), s("更改Web网页Logo显示宽度"),
              s("更改Web网页Logo显示宽度(像素)为：")),
        plain(Setting::NoDbZhaiyao, Input::Text, s("txtNoDbJiechu"), s("lbNoDbJiechu"), s("btNoDbJiechu"),
              s("更改非库摘要确认"), s("确定更改非库摘要吗?"), s("非库摘要与原非库摘要相同，不需修改。"),
              s("更改非库摘要"), s("更改非库摘要为：")),
        plain(Setting::FontName, Input::Text, s("txtFontName"), s("lbFontName"), s("btFontName"), s("更改字体名称确认"),
              s("确定更改验证码字体名称吗?"), s("字体名称与原字体名称相同，不需修改。"), s("更改字体名称"),
              s("更改验证码字体名称为：")),
        plain(Setting::UserBaobiao, Input::Text, s("txtUserBaobiao"), s("lbUserBaobiao"), s("btUserBaobiao"),
              s("更改用户报表模板确认"), s("确定更改用户报表模板吗?"),
              s("用户报表模板与原用户报表模板相同，不需修改。"), s("更改用户报表模板"), s("更改用户报表模板为：")),
        plain(Setting::ItemBaobiao, Input::Text, s("txtItemBaobiao"), s("lbItemBaobiao"), s("btItemBaobiao"),
              s("更改项目报表模板确认"), s("确定更改项目报表模板吗?"),
              s("项目报表模板与原项目报表模板相同，不需修改。"), s("更改项目报表模板"), s("更改项目报表模板为：")),
        plain(Setting::UserSCzd, Input::Text, s("txtUserSCzd"), s("lbUserSCzd"), s("btUserSCzd"),
              s("更改用户速查字段确认"), s("确定更改用户速查字段吗?"),
              s("用户速查字段与原用户速查字段相同，不需修改。"), s("更改用户速查字段"), s("更改用户速查字段为：")),
        plain(Setting::ItemSCzd, Input::Text, s("txtItemSCzd"), s("lbItemSCzd"), s("btItemSCzd"),
              s("更改项目速查字段确认"), s("确定更改项目速查字段吗?"),
              s("项目速查字段与原项目速查字段相同，不需修改。"), s("更改项目速查字段"), s("更改项目速查字段为：")),
        plain(Setting::XJCS, Input::Number, s("numericXJCS"), s("lbXJCS"), s("btXJCS"), s("更改限借次数确认"),
              s("确定更改限借次数吗?"), s("限借次数与原限借次数相同，不需修改。"), s("更改限借次数"),
              s("更改限借次数为：")),
        plain(Setting::XJTS, Input::Number, s("numericXJTS"), s("lbXJTS"), s("btXJTS"), s("更改限借天数确认"),
              s("确定更改限借天数吗?"), s("限借天数与原限借天数相同，不需修改。"), s("更改限借天数"),
              s("更改限借天数为：")),
    };
    return settings;
}

// One row of the field lists: its input, its three buttons (更改, 验证, 刷新) and its texts.
struct WinXinxi::FieldList {
    // Selects the query by which allowedNames finds the names a list may contain.
    enum Allowed { UserColumns, StoredUserAllowed, ItemFields };
    Setting setting;
    Allowed allowed;
    QString inputName;
    QString changeButton;
    QString checkButton;
    QString refreshButton;
    QString questionTitle;
    QString question;
    QString emptyOnChange;
    QString alarm;
    QString record;
    QString emptyOnCheck;
    QString allValid;
};

namespace {

// The rows of the field lists, top to bottom.
const QList<WinXinxi::FieldList> &fieldLists()
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // Static for the same reason as the plain settings: the connected handlers refer to its
    // entries. nowItemCover picks the third one by position, so a new row belongs at the end.
    static const QList<WinXinxi::FieldList> lists{
        {Setting::CanUserCover, WinXinxi::FieldList::UserColumns, s("txtCanUserCoverZD"), s("btUptCanUserCoverZD"),
         s("btYXCanUserCoverZD"), s("btFreshCanUserCoverZD"), s("更改允许覆盖的字段确认"),
         s("确定更改允许覆盖的字段吗?"), s("请填写允许覆盖的字段，并用英文逗号分隔。如： 姓名,性别,……,单位  "),
         s("更改用户允许覆盖字段"), s("更改用户允许覆盖字段。"), s("允许覆盖的字段，为空。"),
         s("用户允许覆盖的字段全部有效。")},
        {Setting::NowUserCover, WinXinxi::FieldList::StoredUserAllowed, s("txtNowUserCoverZD"),
         s("btUptNowUserCoverZD"), s("btYXNowUserCoverZD"), s("btFreshNowUserCoverZD"), s("更改用户覆盖字段确认"),
         s("确定更改用户覆盖字段吗?"), s("请填写用户覆盖字段，并用英文逗号分隔。如： 姓名,性别,……,单位  "),
         s("更改用户覆盖字段"), s("更改用户覆盖字段。"), s("用户覆盖字段为空。"), s("用户覆盖字段全部有效。")},
        {Setting::NowItemCover, WinXinxi::FieldList::ItemFields, s("txtNowItemCoverZD"), s("btUptNowItemCoverZD"),
         s("btYXNowItemCoverZD"), s("btFreshNowItemCoverZD"), s("更改项目覆盖字段确认"), s("确定更改项目覆盖字段吗?"),
         s("请填写项目覆盖字段，并用英文逗号分隔。如： 姓名,性别,……,单位  "), s("更改项目覆盖字段"),
         s("更改项目覆盖字段。"), s("项目覆盖字段为空。"), s("项目覆盖字段全部有效。")},
    };
    return lists;
}

const WinXinxi::FieldList &nowItemCover()
{
    return fieldLists().at(2);
}

} // namespace

WinXinxi::WinXinxi(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::WinXinxi>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/imgs/logo.png")));
    // Stored names and texts show as they are, never as markup.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // File names are appended without a separator, so this path has to end in one.
    m_staticDir = store::RuntimePaths::staticDir();

    // The lambdas capture a reference to the entry, which outlives the window. Each name in the
    // table has to match a widget of the expected type in the form, since the result of findChild
    // is used directly.
    for (const PlainSetting &setting : plainSettings()) {
        auto *button = findChild<QPushButton *>(setting.buttonName);
        connect(button, &QPushButton::clicked, this, [this, &setting] { changeSetting(setting); });
    }
    connect(ui->btUpXiaoHui, &QPushButton::clicked, this, &WinXinxi::btUpXiaoHui_Click);
    connect(ui->btDelXiaoHui, &QPushButton::clicked, this, &WinXinxi::btDelXiaoHui_Click);
    connect(ui->btWebLogo, &QPushButton::clicked, this, &WinXinxi::btWebLogo_Click);
    for (const FieldList &list : fieldLists()) {
        connect(findChild<QPushButton *>(list.changeButton), &QPushButton::clicked, this,
                [this, &list] { changeFieldList(list); });
        connect(findChild<QPushButton *>(list.checkButton), &QPushButton::clicked, this,
                [this, &list] { checkFieldList(list); });
        connect(findChild<QPushButton *>(list.refreshButton), &QPushButton::clicked, this,
                [this, &list] { refreshFieldList(list); });
    }
    connect(ui->btInCanItemCoverZD, &QPushButton::clicked, this, &WinXinxi::btInCanItemCoverZD_Click);
    connect(ui->btFresh, &QPushButton::clicked, this, &WinXinxi::btFresh_Click);

    setupFieldEditor();
    // At the start the combo, number and check boxes are filled as well, since there is no user
    // choice to preserve yet.
    loadSettings(true);
}

WinXinxi::~WinXinxi() = default;

// The flag is set on every close, whether or not a setting was changed.
void WinXinxi::closeEvent(QCloseEvent *event)
{
    records::myHelper::instance().isUpdateMain = true;
    event->accept();
}

// Shows its own message, so a caller just returns on false. The handlers that write to the
// settings row call it first on every click, because the desk login can change while the window
// stays open.
bool WinXinxi::administratorPresent()
{
    // The window outlives the desk login that opened it; only the item administrator logged in
    // at the desk now may change what it shows.
    const records::User &user = records::User::current();
    if (user.atDesk() && user.权限 == QLatin1String("2"))
        return true;
    desktop::Dialogs::instance().critical(this, kError, QStringLiteral("需要项目管理员在主界面登录后才能更改设置。"));
    return false;
}

// Reads the settings row and brings the shared state and the controls into line with it. Without
// inputs the combo, number and check boxes keep what the user has chosen and only their labels
// change; line edits and field lists are overwritten either way, including text not yet stored.
// When the read fails, nothing on the window changes.
void WinXinxi::loadSettings(bool inputs)
{
    const store::Checked<SettingsRow> read = readSettingsRow(m_db);
    if (!read.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(read.status));
        return;
    }
    const SettingsRow &row = read.value;
    // Without a stored row nothing is published, and the shared settings stay as they were.
    if (row.present())
        records::SharedState::publishXinxi(records::settingsFromRow(row.values, *records::SharedState::xinxi()));

    for (const PlainSetting &setting : plainSettings()) {
        const QVariant stored = row.value(setting.setting);
        // The trimmed text goes into the label, and changeSetting later compares the input with
        // exactly that text.
        const QString text = records::valueText(stored).trimmed();
        auto *current = findChild<QLabel *>(setting.currentName);
        switch (setting.input) {
        case Input::Text:
        case Input::Address:
        case Input::Port:
            showText(current, text);
            findChild<QLineEdit *>(setting.inputName)->setText(text);
            break;
        case Input::Combo:
            showText(current, text);
            if (inputs) {
                auto *combo = findChild<QComboBox *>(setting.inputName);
                // A stored value that the combo does not offer leaves its choice alone; the label
                // still shows the value.
                if (combo->findText(text) >= 0)
                    combo->setCurrentText(text);
            }
            break;
        case Input::Number:
            showText(current, text);
            if (inputs) {
                bool whole = false;
                const int number = text.toInt(&whole);
                // toInt gives 0 for text that is not a whole number. The test keeps that 0 from
                // being shown as if it were stored.
                if (whole)
                    findChild<QSpinBox *>(setting.inputName)->setValue(number);
            }
            break;
        case Input::Flag:
            // Only the text "1" means on; an empty or different value shows 否.
            current->setText(yesNo(text == QLatin1String("1")));
            if (inputs)
                findChild<QCheckBox *>(setting.inputName)->setChecked(text == QLatin1String("1"));
            break;
        }
    }

    // The unit picture, scaled into its frame.
    ui->showLogo->clear();
    // The frame was cleared above, so a null value or bytes that are no readable picture leave it
    // empty.
    const QVariant logo = row.value(Setting::Mylogo);
    if (!logo.isNull()) {
        QPixmap picture;
        if (picture.loadFromData(logo.toByteArray()))
            ui->showLogo->setPixmap(
                picture.scaled(ui->showLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    // The web logo, from the logos folder only.
    const QString webLogo = records::valueText(row.value(Setting::WebLogo)).trimmed();
    showText(ui->lbWebLogo, webLogo);
    ui->imgWebLogo->clear();
    // Accepts one file name directly below /logos/: "/logos/a.png" matches, while "/logos/x/a.png"
    // and a name with a backslash do not. A value that does not match is shown as text, but no
    // file is loaded for it.
    static const QRegularExpression logoPath(QStringLiteral("^/logos/[^/\\\\]+$"));
    if (logoPath.match(webLogo).hasMatch()) {
        QPixmap picture;
        // The leading slash is dropped because the folder path already ends in one: "/logos/a.png"
        // is appended as "logos/a.png".
        if (picture.load(m_staticDir + webLogo.mid(1)))
            ui->imgWebLogo->setPixmap(
                picture.scaled(ui->imgWebLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    for (const FieldList &list : fieldLists())
        findChild<QLineEdit *>(list.inputName)->setText(records::valueText(row.value(list.setting)).trimmed());
}

// Stores one setting with its event under the current user's name. True means that a row changed
// and the controls have already been reloaded. A failure shows a message; a store that changed no
// row returns false silently.
bool WinXinxi::store(Setting setting, const QVariant &value, const ChangeEvent &event)
{
    // The member function named store does not get in the way here: before "::" the language looks
    // only for namespaces and types, so store:: still means the namespace.
    const store::Checked<qint64> stored = storeSetting(m_db, setting, value, event, records::User::current().用户名);
    if (!stored.ok()) {
        desktop::Dialogs::instance().critical(this, kError,
                                              QStringLiteral("未能保存更改。") + store::failureMessage(stored.status));
        return false;
    }
    if (stored.value > 0)
        loadSettings();
    return stored.value > 0;
}

// Common path of all plain settings. The input is read only after the question was answered. From
// then on value is what goes into the database, while shown is the text that is checked, compared
// with the label and written into the event record.
void WinXinxi::changeSetting(const PlainSetting &setting)
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!administratorPresent())
        return;
    if (!dialogs.question(this, setting.questionTitle, setting.question))
        return;

    QVariant value;
    QString shown;
    switch (setting.input) {
    case Input::Text:
        shown = findChild<QLineEdit *>(setting.inputName)->text().trimmed();
        value = shown;
        break;
    case Input::Address:
    case Input::Port:
        // Address and port are taken as typed, so spaces around them reach the checks below.
        shown = findChild<QLineEdit *>(setting.inputName)->text();
        value = shown;
        break;
    case Input::Combo:
        shown = findChild<QComboBox *>(setting.inputName)->currentText();
        value = shown;
        break;
    case Input::Number: {
        const int number = findChild<QSpinBox *>(setting.inputName)->value();
        shown = QString::number(number);
        value = qint64(number);
        break;
    }
    case Input::Flag: {
        const bool on = findChild<QCheckBox *>(setting.inputName)->isChecked();
        // A ticked box gives shown 是 and value "1". The record for the web flag then reads
        // 更改是否使用Web为：是, and the comparison works against a label that also holds 是 or 否.
        shown = yesNo(on);
        value = on ? QStringLiteral("1") : QStringLiteral("0");
        break;
    }
    }

    // Comes before the length check, since an empty text is also too short and would otherwise get
    // the less fitting message.
    if (!setting.emptyError.isEmpty() && shown.isEmpty()) {
        dialogs.critical(this, kError, setting.emptyError);
        return;
    }
    // size() counts UTF-16 units, which is one for each common Chinese character. For the system
    // name with limits 6 and 16, a text of 5 is refused, and texts of 6 and 16 pass.
    if (setting.maxLength > 0 && (shown.size() < setting.minLength || shown.size() > setting.maxLength)) {
        dialogs.critical(this, kError, setting.lengthError);
        return;
    }
    if (setting.input == Input::Address && !isDottedQuad(shown)) {
        dialogs.critical(this, kError, QStringLiteral("填写的ip不是有效的ip地址。"));
        return;
    }
    if (setting.input == Input::Port) {
        switch (checkPort(shown)) {
        case PortCheck::NotInteger:
            dialogs.critical(this, kError, QStringLiteral("填写的端口不是整数。"));
            return;
        case PortCheck::OutOfRange:
            dialogs.critical(this, kError, QStringLiteral("端口必须为大于10000且小于65000的整数。"));
            return;
        case PortCheck::Ok:
            break;
        }
    }
    // Compares with the value last loaded into the label, not with a fresh read. Address and port
    // have no such message, so an equal value is stored again and recorded.
    if (!setting.same.isEmpty() && shown == shownText(findChild<QLabel *>(setting.currentName))) {
        dialogs.critical(this, kError, setting.same);
        return;
    }
    store(setting.setting, value, {setting.alarm, setting.record + shown, 1});
}

// The unit picture is kept as bytes in the settings row itself. There is no question here: picking
// a file is the confirmation, and cancelling the file dialog ends the handler.
void WinXinxi::btUpXiaoHui_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!administratorPresent())
        return;
    const QString path = dialogs.openFileName(this, QStringLiteral("打开图片"), QString(), kPictureFilter);
    if (path.isEmpty())
        return;
    // Carries the outcome out of the lambda, either an error or the bytes. The lambda works on its
    // own copy of the path and touches no widget; messages are shown only after it has returned.
    struct Prepared {
        QString error;
        QByteArray bytes;
    };
    const Prepared prepared = desktop::runWithProgress(this, QStringLiteral("正在读取图片…"), [path] {
        Prepared result;
        const formats::Picture picture = formats::readPicture(path);
        if (!picture.ok()) {
            result.error = picture.error;
            return result;
        }
        result.bytes = formats::pictureBytes(picture);
        // No bytes means the conversion failed. Treating that as an error keeps the stored picture
        // from being replaced by nothing.
        if (result.bytes.isEmpty())
            result.error = QStringLiteral("无法转换所选图片，未作更改。");
        return result;
    });
    if (!prepared.error.isEmpty()) {
        dialogs.critical(this, kError, prepared.error);
        return;
    }
    store(Setting::Mylogo, prepared.bytes, {QStringLiteral("替换单位图片"), QStringLiteral("替换单位图片"), 1});
}

void WinXinxi::btDelXiaoHui_Click()
{
    if (!administratorPresent())
        return;
    if (!desktop::Dialogs::instance().question(this, QStringLiteral("删除单位图片确认"),
                                               QStringLiteral("确定确定删除单位图片吗?")))
        return;
    // Deleting stores a null of the byte array type. loadSettings tests for null and then leaves
    // the frame empty.
    store(Setting::Mylogo, QVariant(QMetaType::fromType<QByteArray>()),
          {QStringLiteral("删除单位图片"), QStringLiteral("删除单位图片"), 1});
}

// The web logo is a file in the logos folder, and the setting holds only its path. The order is
// write, store, clean up: if writing or storing fails, the setting still names the earlier logo
// and that file is still there.
void WinXinxi::btWebLogo_Click()
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!administratorPresent())
        return;
    const QString path = dialogs.openFileName(this, QStringLiteral("打开图片"), QString(), kPictureFilter);
    if (path.isEmpty())
        return;
    // Has no separator at the end, unlike m_staticDir, so one is added where a file name follows.
    const QString logosDir = m_staticDir + QStringLiteral("logos");
    const QDateTime now = store::Clock::now();
    // The new logo is read and written under a new name first; the old ones go only once the
    // setting names the new one.
    const formats::WrittenPicture written = desktop::runWithProgress(this, QStringLiteral("正在读取图片…"), [=] {
        return formats::writeNamedPicture(formats::readPicture(path), path, logosDir, now);
    });
    if (!written.ok()) {
        dialogs.critical(this, kError, written.error);
        return;
    }
    // Calls storeSetting directly instead of the member store, which would reload the window at
    // once. Here the reload waits until the other files have been removed.
    const store::Checked<qint64> stored = storeSetting(
        m_db, Setting::WebLogo, QStringLiteral("/logos/") + written.fileName,
        {QStringLiteral("替换Logo图片"), QStringLiteral("替换Logo图片"), 1}, records::User::current().用户名);
    if (!stored.ok() || stored.value == 0) {
        // No setting names the new file, so it is taken away again. When no row changed there is
        // no message, as in store.
        QFile::remove(logosDir + QLatin1Char('/') + written.fileName);
        if (!stored.ok())
            dialogs.critical(this, kError, QStringLiteral("未能保存更改。") + store::failureMessage(stored.status));
        return;
    }
    formats::removeOtherFiles(logosDir, written.fileName);
    loadSettings();
}

// Fills allowed with the names that are valid for the list. On failure it shows the message
// itself, returns false and leaves allowed untouched.
bool WinXinxi::allowedNames(const FieldList &list, QStringList &allowed)
{
    store::Checked<QStringList> names;
    switch (list.allowed) {
    case FieldList::UserColumns:
        names = userCoverCandidates(m_db);
        break;
    case FieldList::StoredUserAllowed:
        // Asks the database, not the window: names typed into the box of the allowed user fields
        // count only after they have been stored.
        names = storedUserCoverAllowed(m_db);
        break;
    case FieldList::ItemFields:
        names = itemCoverAllowed(m_db);
        // The names just read also go into the shared settings. This happens on every successful
        // read, so a mere check or the fill button refreshes them too.
        if (names.ok())
            records::SharedState::updateXinxi([&names](records::Xinxi &x) { x.项目允许覆盖 = names.value; });
        break;
    }
    if (!names.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(names.status));
        return false;
    }
    allowed = names.value;
    return true;
}

// Takes a list whole or not at all: a single invalid name refuses it, and the message names the
// invalid ones. The list is checked against names read at this moment, not when the window opened.
void WinXinxi::changeFieldList(const FieldList &list)
{
    auto &dialogs = desktop::Dialogs::instance();
    if (!administratorPresent())
        return;
    if (!dialogs.question(this, list.questionTitle, list.question))
        return;
    // The cleaned text is what gets checked and stored. The reload after storing then puts it into
    // the box in place of what was typed.
    const QString cleaned = cleanFieldList(findChild<QLineEdit *>(list.inputName)->text());
    if (cleaned.isEmpty()) {
        dialogs.critical(this, kError, list.emptyOnChange);
        return;
    }
    QStringList allowed;
    if (!allowedNames(list, allowed))
        return;
    const QStringList invalid = invalidFields(cleaned, allowed);
    if (!invalid.isEmpty()) {
        dialogs.critical(this, kError,
                         QStringLiteral("填写的这些字段[") + invalid.join(QLatin1Char(',')) +
                             QStringLiteral("]无效，请更正后再修改。"));
        return;
    }
    // store has to come first in the condition. The field grid is reloaded only when the item list
    // really changed and the item group is enabled.
    if (store(list.setting, cleaned, {list.alarm, list.record, 2}) && list.allowed == FieldList::ItemFields &&
        ui->grpItemAdmin->isEnabled())
        loadFieldGrid();
}

// Applies the same tests as changeFieldList to the text in the box, without a question and without
// storing the list. For that reason it does not ask for the administrator.
void WinXinxi::checkFieldList(const FieldList &list)
{
    auto &dialogs = desktop::Dialogs::instance();
    const QString cleaned = cleanFieldList(findChild<QLineEdit *>(list.inputName)->text());
    if (cleaned.isEmpty()) {
        dialogs.critical(this, kError, list.emptyOnCheck);
        return;
    }
    QStringList allowed;
    if (!allowedNames(list, allowed))
        return;
    const QStringList invalid = invalidFields(cleaned, allowed);
    if (!invalid.isEmpty()) {
        dialogs.critical(this, kError,
                         QStringLiteral("这些字段[") + invalid.join(QLatin1Char(',')) + QStringLiteral("]无效。"));
        return;
    }
    dialogs.information(this, QStringLiteral("均有效"), list.allValid);
}

// Puts the stored text back into this one box and drops what was typed there. The other controls
// keep their contents, which a call of loadSettings would not ensure.
void WinXinxi::refreshFieldList(const FieldList &list)
{
    const store::Checked<SettingsRow> read = readSettingsRow(m_db);
    if (!read.ok()) {
        desktop::Dialogs::instance().critical(this, kError, store::failureMessage(read.status));
        return;
    }
    findChild<QLineEdit *>(list.inputName)->setText(records::valueText(read.value.value(list.setting)).trimmed());
}

// Fills the box with every allowed item field as a starting point. Nothing is stored until the
// change button of that row is used; if the names cannot be read, the box stays as it is.
void WinXinxi::btInCanItemCoverZD_Click()
{
    QStringList allowed;
    if (allowedNames(nowItemCover(), allowed))
        ui->txtNowItemCoverZD->setText(allowed.join(QLatin1Char(',')));
}

// Reads all settings again and sets the same flag as closing the window does, even when the read
// failed.
void WinXinxi::btFresh_Click()
{
    loadSettings();
    records::myHelper::instance().isUpdateMain = true;
}

} // namespace settings
