/*
 * Asks for a pass phrase and opens an encrypted volume by running cryptsetup.
 * UnlockLogicalVolume() runs the dialog, derives the mapping name and shows the outcome;
 * OpenLuksVolume() does the work without any window and reports through its result. The pass
 * phrase goes to the tool over standard input, not in its arguments, and the buffers handled here
 * are overwritten as soon as they have been passed on.
 */
#include "app/shared/UnlockLogicalVolume.h"

#include "app/shared/EFSPasswordDlg.h"
#include "ui_EFSPassDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>

namespace {

void Wipe(QByteArray& bytes)
{
    if (bytes.isEmpty()) return;
    // data() detaches, so the zeros land in the buffer this function owns.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

void Wipe(QString& text)
{
    if (text.isEmpty()) return;
    text.fill(QChar(0));
    text.clear();
}

QString Tr(const char* text) { return QCoreApplication::translate("UnlockLogicalVolume", text); }

// True when the device is held by a mapping already (sysfs holders), or the
// mapping of this name exists.
bool IsMappedAlready(const QString& devicePath, const QString& mapperName, const LuksOpenSetup& setup)
{
    // The mapping name is tried first; the holders folder then catches a device that was opened
    // under some other name.
    if (QFileInfo::exists(setup.MapperDir + QLatin1Char('/') + mapperName)) return true;
    // The kernel lists devices by their real names, so links are resolved first: a link to
    // /dev/sdb2 gives "sdb2". A path that does not exist resolves to nothing and counts as not
    // mapped.
    const QString base = QFileInfo(QFileInfo(devicePath).canonicalFilePath()).fileName();
    if (base.isEmpty()) return false;
    const QDir holders(setup.SysBlockDir + QLatin1Char('/') + base + QStringLiteral("/holders"));
    return holders.exists() && !holders.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
}

void ShowMessage(const QString& text) { QMessageBox::information(nullptr, QString(), text, QMessageBox::Ok); }

}  // namespace

// Builds the mapping name from ASCII letters, digits, "-" and "_" only, dropping the rest: "ab/12
// c" gives "kv-ab12c". The prefix counts towards the limit of 100 characters. It also keeps the
// name from being empty or starting with "-", both of which OpenLuksVolume() turns down.
QString LuksMapperName(const QString& identifier)
{
    QString name = QStringLiteral("kv-");
    for (QChar c : identifier) {
        if (name.size() >= 100) break;
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
            name += c;
    }
    return name;
}

// Blocks the calling thread while the tool runs. passPhrase is empty on return whatever the
// result, so another try needs it entered anew.
LuksOpenResult OpenLuksVolume(const QString& devicePath, const QString& mapperName, QByteArray& passPhrase,
                              LuksOpenMode mode, const LuksOpenSetup& setup)
{
    LuksOpenResult result;
    // Our records hold absolute device paths; anything else could read as an option.
    if (!devicePath.startsWith(QLatin1Char('/')) || mapperName.isEmpty() || mapperName.startsWith(QLatin1Char('-'))) {
        Wipe(passPhrase);
        result.Message = Tr(kUnlockFailedText);
        return result;
    }
    // An empty pass phrase is answered as a wrong one without starting the tool.
    if (passPhrase.isEmpty()) {
        result.Message = Tr(kWrongPassPhraseText);
        return result;
    }
    const QString tool =
        setup.Tool.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("cryptsetup")) : setup.Tool;
    if (tool.isEmpty()) {
        Wipe(passPhrase);
        result.Message = Tr(kToolMissingText);
        return result;
    }

    // "--key-file=-": the whole of standard input is the key, so no line end
    // follows it (the interactive prompt drops the one the user types).
    QStringList args{QStringLiteral("open")};
    // In this mode cryptsetup checks the pass phrase but creates no mapping, which is why the
    // checks on MapperDir below apply to Open alone.
    if (mode == LuksOpenMode::TestPassPhrase) args << QStringLiteral("--test-passphrase");
    args << QStringLiteral("--key-file=-") << devicePath << mapperName;

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, args);
    if (!process.waitForStarted()) {
        Wipe(passPhrase);
        result.Message = Tr(kToolMissingText);
        return result;
    }
    process.write(passPhrase);
    // The bytes are already queued for the process, and the wipe detaches first, so the key still
    // arrives whole.
    Wipe(passPhrase);
    // The end of input marks the end of the key; with the channel left open the tool would go on
    // waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(setup.TimeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone before its QProcess object is destroyed.
        process.waitForFinished();
        result.Message = Tr(kUnlockFailedText);
        return result;
    }
    process.readAllStandardOutput();
    // A tool ended by a signal has no meaningful exit code, so this comes before the switch.
    if (process.exitStatus() != QProcess::NormalExit) {
        result.Message = Tr(kUnlockFailedText);
        return result;
    }

    switch (process.exitCode()) {
    case 0:
        // The exit status alone does not prove the mapping came up.
        if (mode == LuksOpenMode::Open && !QFileInfo::exists(setup.MapperDir + QLatin1Char('/') + mapperName)) {
            result.Message = Tr(kUnlockFailedText);
            return result;
        }
        result.Outcome = UnlockOutcome::Unlocked;
        result.Message = Tr(kUnlockedText);
        return result;
    case 2:  // no key slot takes this pass phrase
        result.Message = Tr(kWrongPassPhraseText);
        return result;
    case 5:  // device busy or name in use
        // The code alone does not tell an open volume from another cause of "busy", so the mapping
        // is looked for; if none is found, the general failure text below is used.
        if (mode == LuksOpenMode::Open && IsMappedAlready(devicePath, mapperName, setup)) {
            result.Outcome = UnlockOutcome::AlreadyUnlocked;
            result.Message = Tr(kAlreadyUnlockedText);
            return result;
        }
        break;
    default: break;
    }
    result.Message = Tr(kUnlockFailedText);
    return result;
}

UnlockOutcome UnlockLogicalVolume(const LockedVolume& volume, const LuksOpenSetup& setup)
{
    EFSPasswordDlg dialog;
    // CoreStorage volumes never reach cryptsetup: the dialog only says that they cannot be
    // unlocked, and accepting it by anything but Cancel counts as Failed.
    if (volume.Scheme == EncryptionScheme::CoreStorage) {
        dialog.ShowCannotUnlock();
        if (dialog.exec() != QDialog::Accepted) return UnlockOutcome::Dismissed;
        if (dialog.Form()->CancelButton->isChecked()) return UnlockOutcome::Cancelled;
        return UnlockOutcome::Failed;
    }
    if (dialog.exec() != QDialog::Accepted) return UnlockOutcome::Dismissed;
    // An accepted dialog does not yet mean "unlock": the checked button tells which choice closed
    // it, and with neither checked it counts as dismissed.
    if (!dialog.Form()->UnlockButton->isChecked())
        return dialog.Form()->CancelButton->isChecked() ? UnlockOutcome::Cancelled : UnlockOutcome::Dismissed;

    QString text = dialog.Form()->PasswordLineEdit->text();
    // The field is emptied and the text wiped once converted, so only passPhrase carries the
    // secret into OpenLuksVolume(), which wipes it in turn.
    dialog.Form()->PasswordLineEdit->clear();
    QByteArray passPhrase = text.toUtf8();
    Wipe(text);
    if (passPhrase.isEmpty()) {
        ShowMessage(Tr(kWrongPassPhraseText));
        return UnlockOutcome::Failed;
    }
    const LuksOpenResult result =
        OpenLuksVolume(volume.DevicePath, LuksMapperName(volume.Identifier), passPhrase, LuksOpenMode::Open, setup);
    ShowMessage(result.Message);
    return result.Outcome;
}
