#pragma once
// The program's facts as the About panel, the Help alert, the Help menu and the settings form's
// Help section show them, in the user's language at the moment of the call.

#include <QString>

namespace qm::AppInfo {

inline constexpr const char* kProductName = "Quillmont";
inline constexpr const char* kVersion = "0.1.0";

// Each line a label followed by the maker's name, contact address or web site host.
QString rightsLine();
QString contactLine();
QString websiteLine();
// The three lines above, joined by line breaks (no final one).
QString credits();

QString aboutMenuTitle();   // "About Quillmont"
QString helpMenuTitle();    // "Quillmont Help"
QString helpAlertTitle();   // the product name and "Help"
// What the program does, an empty line, then the credits.
QString helpAlertText();
QString emailCopiedTitle();
QString okButton();

}  // namespace qm::AppInfo
