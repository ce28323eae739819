#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace desktop {

// Every message box, question and file dialog of the program goes through this service,
// so that windows can be driven by tests without modal loops.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Message texts are shown as plain text: stored or imported values in them never act as markup.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;
    // Yes/No question with No as the default button; true only when the answer is Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // An information box whose text is markup the program built itself (every inserted value
    // escaped); all other boxes show their text as plain text.
    virtual void informationRich(QWidget *parent, const QString &title, const QString &html)
    {
        information(parent, title, html);
    }

    // File dialogs return the empty text (or list) when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) = 0;

    // The service in use; the real one unless a test installed another.
    static Dialogs &instance();
    // Installs a replacement and returns the previous one (nullptr restores the real service).
    static std::unique_ptr<Dialogs> install(std::unique_ptr<Dialogs> dialogs);
};

// Start folder of every file dialog.
inline const QString kDialogStartDir = QStringLiteral("C:/Users/Administrator/Desktop/");
// Filter of every spreadsheet file dialog. File dialogs split the patterns at blanks only, so a
// list joined by ';' would match no file at all.
inline const QString kSpreadsheetFilter = QStringLiteral("表格文件(*.xls *.xlsx *.et)");

} // namespace desktop
