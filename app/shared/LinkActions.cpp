/*
 * Turns help, support and property list links into URLs and has them opened. Each command ends in
 * OpenUrlFor, which tries to start the browser and otherwise shows the reason with the address.
 * ProductLinkUrl decides whether a link goes out as written or becomes a page below the Resources
 * folder.
 */
#include "app/shared/LinkActions.h"

#include "app/shared/LinkOpener.h"
#include "app/shared/SettingsStores.h"

#include <QDir>
#include <QMessageBox>
#include <QUrl>

bool OpenUrlFor(QWidget* parent, const QString& url)
{
    const LaunchError error = OpenUrlAsUser(url);
    if (error == LaunchError::None) return true;
    QString why;
    switch (error) {
    case LaunchError::NoInvokingUser:
        why = QObject::tr("The program runs as root and does not start a web browser as root.");
        break;
    case LaunchError::ToolMissing: why = QObject::tr("No program to open links (xdg-open) could be started."); break;
    default: why = QObject::tr("The link cannot be opened."); break;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kestrin Vorlane Voroz Adorirez"),
                    QStringLiteral("\n") + why + QObject::tr("\nPlease open this address yourself:\n\n") + url,
                    QMessageBox::Ok, parent);
    // Lets the user copy the address out of the message.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
    return false;
}

bool OpenHelpPage(QWidget* parent, const QString& page) { return OpenUrlFor(parent, HelpPageUrl(page)); }

QString ProductLinkUrl(const QString& link)
{
    const QString text = link.trimmed();
    if (text.isEmpty()) return HelpPageUrl(kSupportPage);
    const QUrl url(text);
    // "mailto:a" has a scheme and passes unchanged; "help/Support.htm" has none and goes on as a
    // page path.
    if (!url.scheme().isEmpty()) return text;
    // Only a page inside the folder: no way up out of it.
    if (text.split(QLatin1Char('/')).contains(QStringLiteral(".."))) return HelpPageUrl(kSupportPage);
    // HelpPageUrl appends the page directly to the Resources path, so it needs the leading slash.
    // cleanPath also folds repeats: "help//Support.htm" gives "/help/Support.htm".
    return HelpPageUrl(QDir::cleanPath(QStringLiteral("/") + text));
}

bool OpenEmailSupport(QWidget* parent)
{
    const QString address = ReadProductLink(QStringLiteral("EmailToSupport")).trimmed();
    // Tested before the prefix is added, since "mailto:" alone would no longer be empty.
    if (address.isEmpty()) return OpenHelpPage(parent, kSupportPage);
    return OpenUrlFor(parent, QStringLiteral("mailto:") + address);
}

bool OpenProductLink(QWidget* parent, const QString& key)
{
    return OpenUrlFor(parent, ProductLinkUrl(ReadProductLink(key)));
}
