/*
 * Checks how a URL is turned into a command that runs as the user behind a root process, and how
 * os-release text yields a name and a version. The command tests pass in a LaunchContext made by
 * hand, so uid, PATH and the sudo or pkexec variables are set per case instead of being taken from
 * the test run. BuildOpenCommand is judged by the command it returns. OpenUrlAsUser really starts
 * the fake tools, and the arguments they recorded are read back afterwards.
 */
#include "AppTestUtil.h"
#include "FakeTools.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkOpener.h"
#include "app/shared/OsRelease.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The uid is set to 0 whatever account runs the tests. The extra variables go in last, so a case
// can replace a default such as PATH. ROOT_ONLY_SECRET is bait: it shows whether root's
// environment is carried over into the user's command.
LaunchContext RootContext(const FakeTools& tools, std::initializer_list<std::pair<const char*, const char*>> vars = {})
{
    LaunchContext context;
    context.EffectiveUid = 0;
    context.Environment.insert("PATH", tools.Path());
    context.Environment.insert("DISPLAY", ":7");
    context.Environment.insert("ROOT_ONLY_SECRET", "x");
    for (const auto& [key, value] : vars) context.Environment.insert(key, value);
    return context;
}

}  // namespace

// The comma and the ampersand in the page name must stay as they are, while two spaces in a row
// become %20%20, not one.
TEST(LinkOpenerTest, HelpUrlsEscapeSpacesOnly)
{
    GlobalApp::ResourcesPath = "/opt/Kestrin Vorlane/Resources";
    EXPECT_EQ(HelpPageUrl("/help/Recover_Photo,_Audio_&_Video.htm"),
              "file:///opt/Kestrin%20Vorlane/Resources/help/Recover_Photo,_Audio_&_Video.htm");
    EXPECT_EQ(HelpPageUrl(kMainHelpPage), "file:///opt/Kestrin%20Vorlane/Resources/help/Main_User_Interface.htm");
    EXPECT_EQ(FileUrl("/a b  c/Eula.pdf"), "file:///a%20b%20%20c/Eula.pdf");
}

TEST(LinkOpenerTest, CommandRunsAsTheInvokingUser)
{
    FakeTools tools;
    const QString url = "https://www.example.com/a?b=1&c=2";
    struct Case {
        const char* what;
        LaunchContext context;
        LaunchError error;
        const char* user;  // runuser's -u, or nullptr for xdg-open directly
    };
    // Without root there is no user to switch to, so the missing SUDO_USER is no error here and
    // xdg-open is started directly.
    LaunchContext notRoot = RootContext(tools);
    notRoot.EffectiveUid = 1000;
    // SUDO_USER is tried first, and PKEXEC_UID still counts when the sudo name is unknown. Root is
    // refused as the invoking user from either variable. "65534x" must fail as a whole, not be
    // read as 65534, and "-s" must not reach runuser, which would take it for an option.
    const Case cases[] = {
        {"sudo", RootContext(tools, {{"SUDO_USER", "nobody"}}), LaunchError::None, "nobody"},
        {"pkexec", RootContext(tools, {{"PKEXEC_UID", "65534"}}), LaunchError::None, "nobody"},
        {"sudo before pkexec", RootContext(tools, {{"SUDO_USER", "nobody"}, {"PKEXEC_UID", "0"}}), LaunchError::None,
         "nobody"},
        {"bad sudo user, pkexec user", RootContext(tools, {{"SUDO_USER", "no-such-user-kv"}, {"PKEXEC_UID", "65534"}}),
         LaunchError::None, "nobody"},
        {"no invoking user", RootContext(tools), LaunchError::NoInvokingUser, nullptr},
        {"sudo from root", RootContext(tools, {{"SUDO_USER", "root"}}), LaunchError::NoInvokingUser, nullptr},
        {"pkexec from root", RootContext(tools, {{"PKEXEC_UID", "0"}}), LaunchError::NoInvokingUser, nullptr},
        {"unknown user", RootContext(tools, {{"SUDO_USER", "no-such-user-kv"}}), LaunchError::NoInvokingUser, nullptr},
        {"option as user", RootContext(tools, {{"SUDO_USER", "-s"}}), LaunchError::NoInvokingUser, nullptr},
        {"pkexec not a number", RootContext(tools, {{"PKEXEC_UID", "65534x"}}), LaunchError::NoInvokingUser, nullptr},
        {"not root", notRoot, LaunchError::None, nullptr},
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so a call that leaves it unset fails the
        // comparison.
        LaunchError error = LaunchError::BadUrl;
        const auto command = BuildOpenCommand(url, c.context, &error);
        EXPECT_EQ(error, c.error) << c.what;
        if (c.error != LaunchError::None) {
            EXPECT_FALSE(command) << c.what;
            continue;
        }
        ASSERT_TRUE(command) << c.what;
        if (c.user) {
            EXPECT_EQ(command->Program, tools.Tool("runuser")) << c.what;
            // The "--" ends runuser's own options; what follows is the command, with the URL as
            // one argument.
            EXPECT_EQ(command->Arguments, QStringList({"-u", c.user, "--", tools.Tool("xdg-open"), url})) << c.what;
            const QProcessEnvironment& env = command->Environment;
            EXPECT_EQ(env.value("USER"), c.user) << c.what;
            // These values come from the account, not from the context: nobody is expected to have
            // uid 65534 and the home /nonexistent, as on Debian. A system that sets up the account
            // otherwise fails here.
            EXPECT_EQ(env.value("HOME"), "/nonexistent") << c.what;
            EXPECT_EQ(env.value("XDG_RUNTIME_DIR"), "/run/user/65534") << c.what;
            EXPECT_EQ(env.value("DISPLAY"), ":7") << c.what;
            EXPECT_FALSE(env.contains("ROOT_ONLY_SECRET")) << c.what;
            EXPECT_EQ(command->WorkingDirectory, "/") << c.what;
        } else {
            EXPECT_EQ(command->Program, tools.Tool("xdg-open")) << c.what;
            EXPECT_EQ(command->Arguments, QStringList({url})) << c.what;
        }
    }

    // A text starting with a dash would be an option to xdg-open, so it is refused even though the
    // user and the tools are fine.
    LaunchError error = LaunchError::None;
    EXPECT_FALSE(BuildOpenCommand("--help", RootContext(tools, {{"SUDO_USER", "nobody"}}), &error));
    EXPECT_EQ(error, LaunchError::BadUrl);
    LaunchContext noTools = RootContext(tools, {{"SUDO_USER", "nobody"}});
    // Tools are looked up in the PATH of the context, so this replacement hides them without
    // touching the test's own environment.
    noTools.Environment.insert("PATH", "/nonexistent-kv");
    EXPECT_FALSE(BuildOpenCommand(url, noTools, &error));
    EXPECT_EQ(error, LaunchError::ToolMissing);
}

TEST(LinkOpenerTest, LinksReachXdgOpenUnchanged)
{
    GlobalApp::ResourcesPath = "/opt/Kestrin Vorlane/Resources";
    const QString urls[] = {HelpPageUrl("/help/Recover_Photo,_Audio_&_Video.htm"), "mailto:support@example.com",
                            "https://www.example.com/support/enquiry/?a=1&b=two"};
    for (const QString& url : urls) {
        // New tools for each URL, so a record left by the previous one cannot satisfy the checks.
        FakeTools tools;
        ASSERT_EQ(OpenUrlAsUser(url, RootContext(tools, {{"SUDO_USER", "nobody"}})), LaunchError::None);
        EXPECT_EQ(tools.Record("runuser.args"), QStringList({"-u", "nobody", "--", tools.Tool("xdg-open"), url}));
        EXPECT_EQ(tools.Record("xdg-open.args"), QStringList({url}));
    }
    EXPECT_TRUE(HelpPageUrl("/help/Recover_Photo,_Audio_&_Video.htm").contains("Kestrin%20Vorlane"));
}

TEST(LinkOpenerTest, NoInvokingUserStartsNothing)
{
    FakeTools tools;
    EXPECT_EQ(OpenUrlAsUser("https://www.example.com/", RootContext(tools)), LaunchError::NoInvokingUser);
    // Both records must be empty: a switch to some user and a direct xdg-open as root would each
    // be a launch.
    EXPECT_TRUE(tools.Record("runuser.args", 300).isEmpty());
    EXPECT_TRUE(tools.Record("xdg-open.args", 0).isEmpty());
}

TEST(LinkOpenerTest, RealRunuserSwitchesToTheUser)
{
    if (geteuid() != 0 || !QFile::exists("/usr/sbin/runuser")) GTEST_SKIP() << "needs root and runuser";
    FakeTools tools;
    // The fake xdg-open now really runs as nobody, who has to reach it in the tools' folder.
    tools.OpenToEveryone();
    LaunchContext context = RootContext(tools, {{"SUDO_USER", "nobody"}});
    // The real runuser, the fake xdg-open.
    QFile::remove(tools.Tool("runuser"));
    ASSERT_EQ(OpenUrlAsUser("https://www.example.com/", context), LaunchError::None);
    EXPECT_EQ(tools.Record("xdg-open.user"), QStringList({"nobody"}));
    EXPECT_EQ(tools.Record("xdg-open.args"), QStringList({"https://www.example.com/"}));
}

// NAME must not be mixed up with PRETTY_NAME, which stands before it. VERSION wins over VERSION_ID
// although it comes later: "12 (bookworm)", not "12".
TEST(LinkOpenerTest, OsReleaseFields)
{
    const OsRelease debian = ParseOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                            "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                            "VERSION=\"12 (bookworm)\"\nID=debian\n");
    EXPECT_EQ(debian.Name, "Debian GNU/Linux");
    EXPECT_EQ(debian.Version, "12 (bookworm)");

    // With no VERSION the VERSION_ID is used. Single quotes are stripped like double ones, and the
    // comment, the blank line, the line without "=" and the one without a key are passed over.
    const OsRelease plain = ParseOsRelease("# comment\nNAME=Arch\nVERSION_ID='2024.01'\n\nnonsense\n=x\n");
    EXPECT_EQ(plain.Name, "Arch");
    EXPECT_EQ(plain.Version, "2024.01");

    const OsRelease escaped = ParseOsRelease("NAME=\"Say \\\"hi\\\"\"\n");
    EXPECT_EQ(escaped.Name, "Say \"hi\"");

    const OsRelease none = ParseOsRelease("");
    EXPECT_TRUE(none.Name.isEmpty());
    EXPECT_TRUE(none.Version.isEmpty());
}
