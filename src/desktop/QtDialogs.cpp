/*
 * Shows message boxes and file choosers and returns once the user has closed them. Callers reach
 * the service through one process-wide slot, which instance() fills on first use and install() can
 * replace. Plain messages and short rich ones meet in showBox(), while file choosers first pass
 * their folder through startDir(). Saving does more: saveStart() splits the proposed path, and
 * filterSuffix() supplies the extension that the chosen name must end in.
 */
#include "desktop/QtDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace desktop {

namespace {
// Returns a reference, so that instance() and install() work on the same owning pointer.
std::unique_ptr<Dialogs> &slot()
{
    static std::unique_ptr<Dialogs> current;
    return current;
}

// The specified start folder exists only on the office's Windows desktops; elsewhere start at home.
QString startDir(const QString &dir)
{
    // QDir resolves an empty or relative path against the working directory, so both are turned
    // down before exists() is asked.
    return !dir.isEmpty() && QDir::isAbsolutePath(dir) && QDir(dir).exists() ? dir : QDir::homePath();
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
    // Built only when the slot is empty, so a service installed earlier is kept, and installing
    // null brings the default back on the next call.
    if (!current)
        current = std::make_unique<QtDialogs>();
    return *current;
}

// The caller becomes the owner of the former service (null if there was none) and can put it back
// with a second call. References taken from instance() before the swap live only as long as that
// owner keeps the object.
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

void QtDialogs::informationRich(QWidget *parent, const QString &title, const QString &html)
{
    // A short text fits a message box; a long report (thousands of lines) scrolls in a window of
    // fixed size instead of growing past the screen.
    if (html.size() < 4000) {
        showBox(parent, QMessageBox::Information, title, html, QMessageBox::Ok, QMessageBox::Ok, Qt::RichText);
        return;
    }
    // The limit counts markup as well as visible text. The widgets made here are children of this
    // stack dialog and are deleted with it.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.resize(760, 520);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QTextBrowser(&dialog);
    // A click on a link must not make the browser load another page in place of the report.
    text->setOpenLinks(false);
    text->setHtml(html);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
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

bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    // No is the default button, so pressing Enter without reading does not confirm.
    return showBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QtDialogs::SaveStart QtDialogs::saveStart(const QString &proposed)
{
    // Proposed paths may be written the Windows way.
    const QString path = QString(proposed).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A trailing slash marks a folder even when it does not exist. isDir() is asked only of
    // absolute paths, as a relative one would be tested against the working directory.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || (QDir::isAbsolutePath(path) && QFileInfo(path).isDir()))
        return {startDir(path), QString()};
    // A bare "a.pdf" has the path ".", which is relative, so it starts in the home folder with its
    // name kept.
    const QFileInfo file(path);
    return {startDir(file.path()), file.fileName()};
}

QString QtDialogs::filterSuffix(const QString &filter)
{
    // Only the first match counts: "(*.xlsx *.xls)" gives "xlsx". "*.*" does not match and gives
    // an empty suffix, which leaves saved names as typed.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return pattern.match(filter).captured(1);
}

QString QtDialogs::openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, startDir(dir), filter, nullptr, m_fileOptions);
}

QStringList QtDialogs::openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, startDir(dir), filter, nullptr, m_fileOptions);
}

QString QtDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    const SaveStart start = saveStart(dir);
    QFileDialog dialog(parent, caption, start.folder, filter);
    dialog.setOptions(m_fileOptions);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QString suffix = filterSuffix(filter);
    // Qt adds the default suffix only to names without an extension; other endings are handled
    // after the dialog closes.
    dialog.setDefaultSuffix(suffix);
    if (!start.name.isEmpty())
        dialog.selectFile(start.name);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // The suffix check below ignores case, so "a.PDF" stays as it is under a pdf filter.
    QString path = dialog.selectedFiles().value(0);
    // A typed name gets the dialog's extension, also when it ends in another one ("报表.v2").
    if (!path.isEmpty() && !suffix.isEmpty() && !path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + suffix;
    return path;
}

QString QtDialogs::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, startDir(dir), m_fileOptions | QFileDialog::ShowDirsOnly);
}

} // namespace desktop
