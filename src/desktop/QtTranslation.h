#pragma once

namespace desktop {

// Qt's own texts (standard buttons, file dialogs, the calendar) in Chinese: installs Qt's Chinese
// translation in the application and makes Chinese the default locale, so that month and day
// names follow. Call once after the application object exists. False when the translation file
// could not be loaded (the texts then stay in English).
bool installChineseQtTexts();

} // namespace desktop
