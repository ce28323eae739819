/*
 * Declares the dialog service that shows Qt's own message boxes and file pickers behind the
 * Dialogs interface. It keeps no state, so calls can come in any order, each with its own parent
 * and texts.
 */
#pragma once

#include "platform/Dialogs.h"

namespace platform {

// The real dialog service: QMessageBox and QFileDialog.
class QtDialogs final : public Dialogs {
public:
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    void richInformation(QWidget *parent, const QString &title, const QString &html) override;
    // The one message call with an answer to hand back; the four above return nothing to the
    // caller.
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
};

} // namespace platform
