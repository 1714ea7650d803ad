/*
 * Opens a URL with the rights of the person who started the program, even when the process itself
 * runs as root. OpenUrlAsUser has BuildOpenCommand work out the program, arguments, environment
 * and folder, then starts the result detached. For root, FindInvokingUser looks up the account
 * behind sudo or pkexec, and the command goes through runuser with an environment rebuilt for that
 * account. Building a command starts nothing, and the user id and environment come from the
 * LaunchContext passed in.
 */
#include "app/shared/LinkOpener.h"

#include "app/shared/GlobalApp.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::optional<InvokingUser> FromPasswd(const passwd* entry)
{
    // Null means no such account. Root is refused because switching to it would give up no rights,
    // and a name beginning with a dash could be read by runuser as an option.
    if (!entry || entry->pw_uid == 0 || !entry->pw_name || entry->pw_name[0] == '\0' || entry->pw_name[0] == '-')
        return std::nullopt;
    InvokingUser user;
    user.Name = QString::fromLocal8Bit(entry->pw_name);
    user.Uid = entry->pw_uid;
    user.Home = QString::fromLocal8Bit(entry->pw_dir ? entry->pw_dir : "");
    return user;
}

std::optional<InvokingUser> UserByName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('-'))) return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    // An unknown name is no error here: the call returns 0 and leaves found null, which FromPasswd
    // turns into nullopt. The entry's strings lie in buffer, so FromPasswd copies them before it
    // goes away.
    if (getpwnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) != 0)
        return std::nullopt;
    return FromPasswd(found);
}

std::optional<InvokingUser> UserById(const QString& text)
{
    bool ok = false;
    const uint uid = text.toUInt(&ok);
    // Text such as "abc", "-1" or a number too large for uint is rejected. "0" parses, but
    // FromPasswd then refuses it.
    if (!ok) return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd* found = nullptr;
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0) return std::nullopt;
    return FromPasswd(found);
}

QString FindTool(const QString& name, const QProcessEnvironment& env)
{
    const QStringList paths = env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // With an empty list findExecutable searches the PATH of the process itself.
    return QStandardPaths::findExecutable(name, paths);
}

// The environment a program of user's desktop session expects: its display
// and session bus, its home; nothing else of root's is passed on.
QProcessEnvironment UserEnvironment(const InvokingUser& user, const QProcessEnvironment& from)
{
    QProcessEnvironment env;
    const QStringList kept = {QStringLiteral("PATH"),
                              QStringLiteral("LANG"),
                              QStringLiteral("LANGUAGE"),
                              QStringLiteral("DISPLAY"),
                              QStringLiteral("WAYLAND_DISPLAY"),
                              QStringLiteral("XAUTHORITY"),
                              QStringLiteral("XDG_SESSION_TYPE"),
                              QStringLiteral("XDG_CURRENT_DESKTOP")};
    // Locale settings are matched by prefix, so LC_ALL and LC_TIME both pass.
    for (const QString& key : from.keys())
        if (kept.contains(key) || key.startsWith(QLatin1String("LC_"))) env.insert(key, from.value(key));
    env.insert(QStringLiteral("HOME"), user.Home);
    env.insert(QStringLiteral("USER"), user.Name);
    env.insert(QStringLiteral("LOGNAME"), user.Name);
    const QString runtime = QStringLiteral("/run/user/") + QString::number(user.Uid);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // For user id 1000 the socket is /run/user/1000/bus. The address is set only when that exists,
    // so a user without a session bus is not pointed at a dead one.
    if (QFileInfo::exists(runtime + QStringLiteral("/bus")))
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus"));
    // An XAUTHORITY taken over from the caller wins; the file in the user's home is the fallback
    // for reaching the X display.
    if (!env.contains(QStringLiteral("XAUTHORITY")) && QFileInfo::exists(user.Home + QStringLiteral("/.Xauthority")))
        env.insert(QStringLiteral("XAUTHORITY"), user.Home + QStringLiteral("/.Xauthority"));
    return env;
}

}  // namespace

QString FileUrl(const QString& path)
{
    QString url = QStringLiteral("file://") + path;
    url.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return url;
}

QString HelpPageUrl(const QString& page) { return FileUrl(GlobalApp::ResourcesPath + page); }

LaunchContext LaunchContext::Current()
{
    LaunchContext context;
    context.EffectiveUid = geteuid();
    context.Environment = QProcessEnvironment::systemEnvironment();
    return context;
}

std::optional<InvokingUser> FindInvokingUser(const LaunchContext& context)
{
    const QString sudoUser = context.Environment.value(QStringLiteral("SUDO_USER"));
    // SUDO_USER comes first. When it is unset, unknown or names root, the lookup falls through to
    // PKEXEC_UID.
    if (auto user = UserByName(sudoUser)) return user;
    const QString pkexecUid = context.Environment.value(QStringLiteral("PKEXEC_UID"));
    if (!pkexecUid.isEmpty()) return UserById(pkexecUid);
    return std::nullopt;
}

std::optional<LaunchCommand> BuildOpenCommand(const QString& url, const LaunchContext& context, LaunchError* error)
{
    // Callers may pass a null error pointer when they do not need the reason.
    auto fail = [error](LaunchError e) {
        if (error) *error = e;
        return std::nullopt;
    };
    if (error) *error = LaunchError::None;
    // A link from the property list must not read as an option to xdg-open.
    if (url.isEmpty() || url.startsWith(QLatin1Char('-'))) return fail(LaunchError::BadUrl);
    const QString xdgOpen = FindTool(QStringLiteral("xdg-open"), context.Environment);
    if (xdgOpen.isEmpty()) return fail(LaunchError::ToolMissing);

    LaunchCommand command;
    if (context.EffectiveUid != 0) {
        // Already the user's own rights.
        command.Program = xdgOpen;
        command.Arguments = {url};
        command.Environment = context.Environment;
        // WorkingDirectory stays empty here, which makes OpenUrlAsUser keep the current folder.
        return command;
    }
    const auto user = FindInvokingUser(context);
    if (!user) return fail(LaunchError::NoInvokingUser);
    const QString runuser = FindTool(QStringLiteral("runuser"), context.Environment);
    if (runuser.isEmpty()) return fail(LaunchError::ToolMissing);
    command.Program = runuser;
    // The "--" ends runuser's own options. The URL travels as one argument with no shell in
    // between, so characters such as "&" arrive unchanged.
    command.Arguments = {QStringLiteral("-u"), user->Name, QStringLiteral("--"), xdgOpen, url};
    command.Environment = UserEnvironment(*user, context.Environment);
    // Root's working folder may be closed to the user.
    command.WorkingDirectory = QFileInfo(user->Home).isDir() ? user->Home : QStringLiteral("/");
    return command;
}

LaunchError OpenUrlAsUser(const QString& url, const LaunchContext& context)
{
    LaunchError error = LaunchError::None;
    const auto command = BuildOpenCommand(url, context, &error);
    if (!command) return error;
    QProcess process;
    process.setProgram(command->Program);
    process.setArguments(command->Arguments);
    process.setProcessEnvironment(command->Environment);
    if (!command->WorkingDirectory.isEmpty()) process.setWorkingDirectory(command->WorkingDirectory);
    // The detached program may outlive this one, so it gets no hold on this program's terminal or
    // streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Success means that the program was launched, not that a page was shown. A failed launch
    // counts as a missing tool.
    return process.startDetached() ? LaunchError::None : LaunchError::ToolMissing;
}
