/*
 * Shows message boxes and file choosers through Qt, behind one process-wide Dialogs object that
 * instance() builds on first use and install() can replace. Messages go through showBox(), except
 * long rich reports, which get a window of their own; the choosers pass their start folder through
 * startDir(). Each call blocks until the user has answered.
 */
#include "platform/QtDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace platform {

namespace {
std::unique_ptr<Dialogs> &slot()
{
    static std::unique_ptr<Dialogs> current;
    return current;
}

// The specified start folder exists only on the office's Windows desktops; elsewhere start at home.
QString startDir(const QString &dir)
{
    return QDir(dir).exists() ? dir : QDir::homePath();
}

// Texts of boxes often carry stored or imported values (names, field names, file names): they are
// shown as they are, never read as markup.
int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
            Qt::TextFormat format = Qt::PlainText)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(format);
    box.setDefaultButton(defaultButton);
    return box.exec();
}
} // namespace

Dialogs &Dialogs::instance()
{
    auto &current = slot();
    if (!current)
        current = std::make_unique<QtDialogs>();
    return *current;
}

// The caller receives the previous object and may install it again later. After installing null,
// the next instance() call builds the Qt one.
std::unique_ptr<Dialogs> Dialogs::install(std::unique_ptr<Dialogs> dialogs)
{
    auto previous = std::move(slot());
    slot() = std::move(dialogs);
    return previous;
}

void QtDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    showBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// The text is read as markup, so callers must escape any stored or imported value they put into
// it.
void QtDialogs::informationRich(QWidget *parent, const QString &title, const QString &html)
{
    // A short text fits a message box; a long report (thousands of lines) scrolls in a window of
    // fixed size instead of growing past the screen.
    if (html.size() < 4000) {
        showBox(parent, QMessageBox::Information, title, html, QMessageBox::Ok, QMessageBox::Ok, Qt::RichText);
        return;
    }
    // The dialog lives on the stack and owns the widgets created below, so they are freed when
    // this method returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.resize(760, 520);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QTextBrowser(&dialog);
    // Otherwise a click on a link would make the browser load its target in place of the report.
    text->setOpenLinks(false);
    text->setHtml(html);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    // The button box only emits a signal; without this connection the button would not close the
    // window.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

void QtDialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    showBox(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    showBox(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// No is the default button, so pressing Enter straight away declines; anything but Yes returns
// false.
bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    return showBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// Cancelling gives an empty string, which callers must check before using the path.
QString QtDialogs::openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, startDir(dir), filter);
}

// Cancelling gives an empty list.
QStringList QtDialogs::openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, startDir(dir), filter);
}

QString QtDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, startDir(dir), filter);
}

QString QtDialogs::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, startDir(dir));
}

} // namespace platform
