// The app's face: "Tavrix Sans CJK", cut at build time from Noto Sans CJK SC
// to the characters of the client's own texts (data/assets/fonts/). Text
// outside it falls back glyph by glyph to the system's Noto Sans CJK SC.
#pragma once

#include <QString>
#include <QStringList>

namespace tavrix::client {

inline constexpr char16_t kAppFontFamily[] = u"Tavrix Sans CJK";

// Makes the app's face the application font, followed by Noto Sans CJK SC
// and the previous default; registers it from the assets folder unless the
// engine has. Returns false (and logs) when the face's files are missing or
// unreadable; the system faces are then used.
bool installAppFont();

}  // namespace tavrix::client
