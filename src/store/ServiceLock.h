#pragma once

#include <QString>

#include <memory>

namespace store {

// The one process of an office that runs the web service: several desks and `tessera --serve`
// may share one database on the server, but only one of them serves the web (its sessions, its
// throttles and its port are its own). The serving process holds this lock on the database for
// as long as it serves; a database file is one PC's, where nothing is shared and the lock is
// always given.
class ServiceLock {
public:
    // The lock, or null with the reason (Chinese) in *why while another process holds it or the
    // server cannot be asked.
    static std::unique_ptr<ServiceLock> take(const QString &database, QString *why = nullptr);
    ~ServiceLock();
    ServiceLock(const ServiceLock &) = delete;
    ServiceLock &operator=(const ServiceLock &) = delete;

private:
    struct Held;
    explicit ServiceLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

} // namespace store
