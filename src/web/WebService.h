#pragma once

#include "store/ServiceLock.h"
#include "web/WebApp.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace web {

// The web service thread: serves a WebApp on all interfaces at the configured port. Created once
// (not started) with its owner; started at most once while it runs; ends with its owner.
class WebService {
public:
    explicit WebService(std::function<WebOptions()> options = {});
    ~WebService();

    struct Started {
        bool ok = false;
        QString error;         // why the service could not start
        bool lockHeld = false; // another process serves the same database
    };
    // Binds the port (a whole number 1–65535) on every interface, IPv6 and IPv4, and starts serving on a
    // background thread. Refused while already running, and while another process serves the
    // same database (store::ServiceLock).
    Started start(const QString &port, const QString &host = QStringLiteral("::"));
    bool running() const;
    // Whether the service stopped because another process took its lock (the server connection
    // was lost meanwhile).
    bool lostLock() const { return m_lostLock; }
    void stop();

    // Options taken from the settings of the program: database, folders, session key, font.
    static WebOptions defaultOptions();

private:
    std::function<WebOptions()> m_options;
    mutable std::mutex m_mutex;
    std::unique_ptr<WebApp> m_app;
    std::unique_ptr<store::ServiceLock> m_lock;
    std::thread m_thread;
    std::atomic<bool> m_serving{false};
    // Asks every few seconds whether the service lock is still this process's (see
    // store::ServiceLock::keep) and stops serving when another process has taken it.
    void watchLock(std::function<void(const QString &)> log);
    std::thread m_watch;
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchEnds = false;
    std::atomic<bool> m_lostLock{false};
};

} // namespace web
