#pragma once

#include "desktop/Dialogs.h"

#include <QFileDialog>

namespace desktop {

// The real dialog service: QMessageBox and QFileDialog.
class QtDialogs final : public Dialogs {
public:
    // fileOptions apply to every file dialog (tests ask for Qt's own dialog instead of the
    // desktop's).
    explicit QtDialogs(QFileDialog::Options fileOptions = {}) : m_fileOptions(fileOptions) {}

    void information(QWidget *parent, const QString &title, const QString &text) override;
    void informationRich(QWidget *parent, const QString &title, const QString &html) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;

    // Where a save dialog opens for a proposed path: its folder when that exists, else the home
    // folder; the proposed file name either way (none when a folder was proposed).
    struct SaveStart {
        QString folder;
        QString name;
    };
    static SaveStart saveStart(const QString &proposed);
    // The extension a filter's first pattern asks for ("pdf" of "pdf文件(*.pdf)"); empty for none.
    static QString filterSuffix(const QString &filter);

private:
    QFileDialog::Options m_fileOptions;
};

} // namespace desktop
