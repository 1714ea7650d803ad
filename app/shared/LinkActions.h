#pragma once
// The window side of opening links: what the help, support and About
// commands of every window call. A link that cannot be opened as the
// invoking user is shown in a message, so the user can open it themselves.

#include <QString>

class QWidget;

// Opens url (see LinkOpener.h); shows it in a message when no browser can be
// started for the user. Returns true when a browser was started.
bool OpenUrlFor(QWidget* parent, const QString& url);

// A help page under the outer Resources folder, e.g. kMainHelpPage.
bool OpenHelpPage(QWidget* parent, const QString& page);

// "mailto:" and the property list's "EmailToSupport".
bool OpenEmailSupport(QWidget* parent);

// A web link of the property list ("ViewSupportLink", "SubmitEnquiryLink",
// "KBLink"), as it is written there.
bool OpenProductLink(QWidget* parent, const QString& key);
