/*
 * Gives the four engine messages that ask something of the person at the reader their Chinese
 * prompts, so that callers can share one wording.
 */
#include "devices/ReaderTexts.h"

#include "records/GlobalSetting.h"

namespace devices {

QString workPrompt(int workMessage)
{
    using GS = records::GlobalSetting;
    switch (workMessage) {
    case GS::FPM_PLACE:
        return QStringLiteral("请按下手指");
    case GS::FPM_LIFT:
        return QStringLiteral("请抬起手指");
    case GS::FPM_TIMEOUT:
        return QStringLiteral("操作超时，请重试");
    case GS::FPM_IMGVAL:
        return QStringLiteral("图像质量不佳，请重试");
    default:
        return {};
    }
}

} // namespace devices
