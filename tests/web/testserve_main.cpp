// `tessera --serve` of the test build: the same server, with the captcha text taken from the
// environment variable TESSERA_TEST_CAPTCHA, so that scripted browsers and benchmarks can log in.

#include "app/ServeMode.h"

#include <QtGlobal>

int main(int argc, char *argv[])
{
    const QString captcha = qEnvironmentVariable("TESSERA_TEST_CAPTCHA");
    if (captcha.isEmpty())
        return app::runServer(argc, argv);
    return app::runServer(argc, argv, [captcha] { return captcha; });
}
