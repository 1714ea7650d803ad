#include "app/StartUp.h"

#include "app/AppPaths.h"
#include "app/GlobalApp.h"
#include "app/QLicenseAgreement.h"
#include "app/SettingsStores.h"
#include "app/TerminationSignals.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>

namespace {

const QString kAgreementKey = QStringLiteral("LicenseAgreement");
const QString kAgreed = QStringLiteral("Agree");

} // namespace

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

    int status = 0;
    {
        auto preferences = OpenPreferencesStore();
        if (!EnsureAgreement(*preferences)) return 0;

        // Recorded once per machine; the home window's construction is where
        // this belongs once it exists.
        WriteVersionInfoIfAbsent();

        // Stands in for the start-up wait dialog and the home window, which
        // replace it.
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
        window.setCentralWidget(new QLabel(QStringLiteral("Kestrin Vorlane Voroz Adorirez"), &window));
        window.resize(640, 400);
        window.show();
        status = QApplication::exec();
    }
    // While the application object still exists.
    GlobalApp::ReleaseLongLived();
    return status;
}
