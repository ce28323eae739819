#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace desktop {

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

// The desktop of this machine. Where the desktop opener command xdg-open exists, it opens the file
// and is given graceMs to report failure (no program for the file, a file it cannot read); an
// opener still running then is showing the file. Elsewhere the desktop services open it.
std::unique_ptr<Desktop> systemDesktop(int graceMs = 3000);

} // namespace desktop
