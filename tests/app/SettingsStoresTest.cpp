/*
 * Checks where the settings stores lie on disk, that the version is written once, and that product
 * links are read from the property list. The fixture sends Qt's user settings to a temporary
 * folder before the test body runs, so a store opened there can be opened again by its path to see
 * what was written.
 */
#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SettingsStoresTest : public ::testing::Test {
protected:
    // The path holds for the whole process but affects just the QSettings objects made after this
    // call, so it has to come before a store is opened. Each test has its own fixture object and
    // thus an empty folder.
    void SetUp() override { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path()); }
    QString File(const char* relative) const { return dir_.filePath(QString::fromLatin1(relative)); }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SettingsStoresTest, StoresAreIniFilesUnderTheirNames)
{
    // The spelling matters: "kestrin" and "Kestrin" are two folders on a case-sensitive file
    // system.
    EXPECT_EQ(OpenPreferencesStore()->fileName(), File("kestrin/KVRXPreferences.ini"));
    EXPECT_EQ(OpenInfoStore()->fileName(), File("Kestrin/KestrinVorlanePhotoRecoveryInfo.ini"));
    EXPECT_EQ(OpenGeometryStore()->fileName(), File("Kestrin/KestrinVorlaneGeometrySettings.ini"));
    EXPECT_EQ(OpenVersionInfoStore()->fileName(), File("apple/KestrinVorlanePhotoRecovery.db.ini"));
}

TEST_F(SettingsStoresTest, VersionIsRecordedAtFirstStartOnly)
{
    EXPECT_TRUE(WriteVersionInfoIfAbsent());
    {
        // The block ends before the second call so that the destructor of QSettings writes the
        // changed values to the file.
        QSettings written(File("apple/KestrinVorlanePhotoRecovery.db.ini"), QSettings::IniFormat);
        EXPECT_EQ(written.value("VInfoType").toString(), "Major");
        EXPECT_EQ(written.value("VNo").toString(), "7.0.0.1");
        EXPECT_FALSE(written.contains("VUpdate"));
        // An update installed since then rewrites the store.
        written.setValue("VNo", "7.0.0.2");
        written.setValue("VUpdate", "Minor Update");
    }
    EXPECT_FALSE(WriteVersionInfoIfAbsent());
    QSettings after(File("apple/KestrinVorlanePhotoRecovery.db.ini"), QSettings::IniFormat);
    EXPECT_EQ(after.value("VNo").toString(), "7.0.0.2");
    EXPECT_EQ(after.value("VUpdate").toString(), "Minor Update");
}

TEST_F(SettingsStoresTest, ProductLinksComeFromThePropertyList)
{
    GlobalApp::ProductPlistPath =
        qEnvironmentVariable("KV_BINARY_DIR") + "/stage/Resources/KestrinVorlanePhotoRecovery.plist";
    for (const char* key :
         {"SupportName", "SupportLink", "ViewSupportLink", "SubmitEnquiryLink", "KBLink", "UpdateLink"})
        EXPECT_FALSE(ReadProductLink(QString::fromLatin1(key)).isEmpty()) << key;
    // No support address in this build: the command opens the shipped page.
    EXPECT_TRUE(ReadProductLink("EmailToSupport").isEmpty());
    EXPECT_EQ(ReadProductLink("ViewSupportLink"), "help/Support.htm");
    EXPECT_TRUE(ReadProductLink("NoSuchKey").isEmpty());
    // A missing list gives the same empty answer as a missing key, so callers need to handle just
    // one case.
    GlobalApp::ProductPlistPath = File("missing.plist");
    EXPECT_TRUE(ReadProductLink("SupportLink").isEmpty());
    EXPECT_FALSE(QFile::exists(GlobalApp::ProductPlistPath));  // reading creates nothing
}
