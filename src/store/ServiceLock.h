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
    // The lock, or null with the reason (Chinese) in *why while another process holds it (then
    // *heldByAnother is set) or the server cannot be asked.
    static std::unique_ptr<ServiceLock> take(const QString &database, QString *why = nullptr,
                                             bool *heldByAnother = nullptr);
    ~ServiceLock();

    // Whether the lock is still this process's, asked every few seconds while it serves: a lock
    // whose connection was lost (the server restarted) is taken again at once, unless another
    // process took it meanwhile (TakenByAnother: this one must stop serving, *why says so).
    // While the server cannot be reached it is Unreachable, and asked again later.
    enum class Kept { Held, Unreachable, TakenByAnother };
    Kept keep(QString *why = nullptr);
    ServiceLock(const ServiceLock &) = delete;
    ServiceLock &operator=(const ServiceLock &) = delete;

private:
    struct Held;
    explicit ServiceLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

} // namespace store
