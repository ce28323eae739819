// A stand-in for a reader's engine library, loaded by the binding test: it exports the calls of
// the engine (one of them left out when FAKE_WITHOUT_RAW_IMAGE is defined) and answers each with
// a value that shows what it was given.
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_messages[] = {2, 4, 5};
int g_next = 0;
int g_closed = 0;
} // namespace

FAKE_EXPORT int OpenDevice(int port, int kind, int flags)
{
    return port == 0 && kind == 0 && flags == 0 ? 1 : 0;
}
FAKE_EXPORT int LinkDevice(int password)
{
    return password == 0 ? 1 : 0;
}
FAKE_EXPORT int CaptureTemplate()
{
    g_next = 0;
    return 1;
}
FAKE_EXPORT int EnrollTemplate()
{
    return 1;
}
FAKE_EXPORT int GetWorkMsg()
{
    return g_next < 3 ? g_messages[g_next++] : -1;
}
FAKE_EXPORT int GetRetMsg()
{
    return 7;
}
FAKE_EXPORT int GetTemplateByCap(unsigned char *buffer, int *size)
{
    std::memset(buffer, 'c', std::size_t(*size));
    return 1;
}
FAKE_EXPORT int GetTemplateByEnl(unsigned char *buffer, int *size)
{
    std::memcpy(buffer, "enrolled", 8);
    *size = 8;
    return 1;
}
FAKE_EXPORT int MatchTemplateOne(unsigned char *first, unsigned char *second, int length)
{
    return first[0] == second[0] ? length / 8 : 0;
}
#ifndef FAKE_WITHOUT_RAW_IMAGE
FAKE_EXPORT int GetRawImage(unsigned char *image, int *size)
{
    std::memset(image, 0x42, std::size_t(*size));
    return 1;
}
#endif
FAKE_EXPORT int CloseDevice()
{
    return ++g_closed;
}
