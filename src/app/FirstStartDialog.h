#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class FirstStartDialog;
}
namespace store {
class DBHelper;
}

namespace app {

// Asks for the system setter's password and one item administrator on a database without a
// system setter, and stores both accounts.
class FirstStartDialog : public QDialog {
    Q_OBJECT
public:
    FirstStartDialog(const store::DBHelper &db, const QString &adminName, QWidget *parent = nullptr);
    ~FirstStartDialog() override;

private:
    void accept() override;

    std::unique_ptr<Ui::FirstStartDialog> ui;
    const store::DBHelper &m_db;
    QString m_adminName;
};

} // namespace app
