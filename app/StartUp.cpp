#include "app/StartUp.h"

#include "app/shared/AppPaths.h"
#include "carving/headers/HeaderFile.h"
#include "prefs/HeaderFileRewrite.h"
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "app/QLicenseAgreement.h"
#include "app/QWaitClass.h"
#include "app/shared/SettingsStores.h"
#include "app/TerminationSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>

namespace {

const QString kAgreementKey = QStringLiteral("LicenseAgreement");
const QString kAgreed = QStringLiteral("Agree");

}  // namespace

bool EnsureAgreement(QSettings& preferences)
{
    if (preferences.value(kAgreementKey).toString() == kAgreed) return true;
    QLicenseAgreement dialog;
    dialog.setModal(true);
    dialog.exec();
    if (!dialog.Agreed()) return false;
    preferences.setValue(kAgreementKey, kAgreed);
    preferences.sync();
    return true;
}

int RunProgram()
{
    // Before the temporary folder exists, so that a kill at any later point
    // still removes it.
    TerminationSignals terminationSignals;

    PrivateTempDir tempDir;
    if (!tempDir.IsValid()) {
        QMessageBox::critical(nullptr, QStringLiteral("Kestrin Vorlane Voroz Adorirez"),
                              QObject::tr("\nThe program cannot create its temporary folder.\n") + tempDir.Error());
        return 1;
    }
    GlobalApp::TempPath = tempDir.Path();
    UpdateVersionFilePath = tempDir.Path() + QStringLiteral("/Kestrin/KestrinVorlanePhotoRecovery.txt");
    SetDataPaths(DeriveDataPaths(QCoreApplication::applicationDirPath()));
    // The program edits a copy of the header file in its data folder, never the installed one.
    const QString writableHeaders = EnsureWritableHeaderFile(GlobalApp::HeaderFilePath, HeaderDataFolder());
    if (!writableHeaders.isEmpty()) GlobalApp::HeaderFilePath = writableHeaders;
    if (QString why; !writableHeaders.isEmpty() && !UpdateHeaderFileBuiltIns(writableHeaders, &why))
        qWarning("The header file was not brought up to date: %s", qPrintable(why));

    int status = 0;
    {
        auto preferences = OpenPreferencesStore();
        if (!EnsureAgreement(*preferences)) return 0;

        // The splash loads the drives and then opens the home window; it
        // lives for the run, because later disk notices pass through it.
        QWaitClass waitDialog([] { return new MainWindow(nullptr); });
        waitDialog.show();
        status = QApplication::exec();
    }
    return status;
}
