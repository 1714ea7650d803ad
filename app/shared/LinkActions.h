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

// The shipped page that says where help is to be had; the property list's
// links name it while the program has no support address of its own.
inline const QString kSupportPage = QStringLiteral("/help/Support.htm");

// A link as the property list writes it: a web or mail address as it
// stands, a path without a scheme ("help/Support.htm") as a page under the
// outer Resources folder, nothing as the support page.
QString ProductLinkUrl(const QString& link);

// "mailto:" and the property list's "EmailToSupport"; the support page when
// no address is set.
bool OpenEmailSupport(QWidget* parent);

// A link of the property list ("ViewSupportLink", "SubmitEnquiryLink",
// "KBLink"), through ProductLinkUrl.
bool OpenProductLink(QWidget* parent, const QString& key);
