#pragma once
// The program's settings stores. All are QSettings INI files, so they read the
// same for root and for a user and can be looked at with a text editor; the
// product property list is an INI file in the outer Resources folder.

#include <QSettings>
#include <QString>
#include <memory>

// The program's own version, recorded at first start and compared by the
// update check.
inline constexpr const char* kProgramVersion = "7.0.0.1";

// Agreement, update interval and last check.
std::unique_ptr<QSettings> OpenPreferencesStore();
// Preview options, the saved-scan and image lists.
std::unique_ptr<QSettings> OpenInfoStore();
// Window geometry.
std::unique_ptr<QSettings> OpenGeometryStore();
// Installed version ("VInfoType", "VNo", "VUpdate").
std::unique_ptr<QSettings> OpenVersionInfoStore();
// The product property list at GlobalApp::ProductPlistPath (read-only use).
std::unique_ptr<QSettings> OpenProductPlist();

// Text of a key of the product property list; empty when the key or the file
// is missing.
QString ReadProductLink(const QString& key);

// At first start, records this version: "VInfoType" = "Major" and "VNo" =
// kProgramVersion, no "VUpdate". Returns true when it wrote; when the store's
// file exists already nothing is written (an update installed since may have
// rewritten it).
bool WriteVersionInfoIfAbsent();
