#pragma once

#include <QString>

#include <functional>

namespace app {

// `tessera --serve`: loads the settings and the field model and runs the web service without a
// window, for an office server. Logs one line per start, stop and error to standard output and
// ends cleanly on SIGTERM or SIGINT. captchaText replaces the random captcha (test builds only).
int runServer(int &argc, char **argv, std::function<QString()> captchaText = {});

} // namespace app
