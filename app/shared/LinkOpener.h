#pragma once
// Help pages, mail and web links are opened with xdg-open as the user who
// started the program (SUDO_USER, else PKEXEC_UID), never as root: a browser
// running as root would give every web page the rights of root. With no
// such user, nothing is started and the caller shows the link instead.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// "file://" followed by path, with every space written "%20" and no other
// character escaped ("&" and "," stay as they are).
QString FileUrl(const QString& path);
// A help page under GlobalApp::ResourcesPath, e.g. "/help/Main_User_Interface.htm".
QString HelpPageUrl(const QString& page);

inline const QString kMainHelpPage = QStringLiteral("/help/Main_User_Interface.htm");
inline const QString kHelpTopicsPage = QStringLiteral("/help/Div_Ezodu_Redudedi.htm");

// What a launch depends on, so tests can hand in their own.
struct LaunchContext {
    uid_t EffectiveUid = 0;
    QProcessEnvironment Environment;
    static LaunchContext Current();
};

struct InvokingUser {
    QString Name;
    uid_t Uid = 0;
    QString Home;
};

// The user behind sudo or pkexec, when the account exists and is not root.
std::optional<InvokingUser> FindInvokingUser(const LaunchContext& context);

struct LaunchCommand {
    QString Program;
    QStringList Arguments;
    QProcessEnvironment Environment;
    QString WorkingDirectory;  // empty: the program's own
};

enum class LaunchError { None, NoInvokingUser, ToolMissing, BadUrl };

// The command that opens url: xdg-open itself when the program is not root,
// otherwise runuser -u USER -- xdg-open URL with that user's display
// environment. Tools are looked up in the context's PATH.
std::optional<LaunchCommand> BuildOpenCommand(const QString& url, const LaunchContext& context, LaunchError* error);

// Starts the command, detached (a browser may outlive the program).
LaunchError OpenUrlAsUser(const QString& url, const LaunchContext& context = LaunchContext::Current());

// The name of the application that opens web links. Linux has no per-user
// registry this program should read as root, so it stays empty and every
// link goes through xdg-open.
inline QString g_defaultBrowserApp;
