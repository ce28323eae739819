#pragma once

#include <QObject>

namespace records {

// Tells every window that the one User record changed hands (a login or a logout at the desk or
// at the settings gateway), so that each brings what it shows and allows in line with it.
class LoginWatch : public QObject {
    Q_OBJECT
public:
    static LoginWatch &instance();
    // Called right after User was filled or cleared (GUI thread only).
    static void notify() { emit instance().changed(); }

signals:
    void changed();

private:
    LoginWatch() = default;
};

} // namespace records
