#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace platform {

// Opening files and addresses with the desktop's default programs.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Returns false when the desktop could not open it.
    virtual bool openUrl(const QUrl &url) = 0;
    bool openFile(const QString &path) { return openUrl(QUrl::fromLocalFile(path)); }

    static Desktop &instance();
    static std::unique_ptr<Desktop> install(std::unique_ptr<Desktop> desktop);
};

} // namespace platform
