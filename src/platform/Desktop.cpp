/*
 * Keeps one process-wide opener for files and addresses, built on first use as the Qt one unless
 * install() supplied another.
 */
#include "platform/Desktop.h"

#include <QDesktopServices>

namespace platform {

namespace {
class QtDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

std::unique_ptr<Desktop> &slot()
{
    static std::unique_ptr<Desktop> current;
    return current;
}
} // namespace

Desktop &Desktop::instance()
{
    auto &current = slot();
    if (!current)
        current = std::make_unique<QtDesktop>();
    return *current;
}

// Passing null makes the next instance() call build the Qt opener again.
std::unique_ptr<Desktop> Desktop::install(std::unique_ptr<Desktop> desktop)
{
    auto previous = std::move(slot());
    slot() = std::move(desktop);
    return previous;
}

} // namespace platform
