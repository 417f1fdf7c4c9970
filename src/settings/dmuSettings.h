#pragma once

// Every value the launcher keeps between runs, and the only code that touches the two settings files.

#include <QString>
#include <functional>
#include <memory>

class TXmlSettingsFile;

// Where the two settings files lie. An empty location is no file: its values start from the defaults and
// are kept in memory only.
struct TSettingsLocations {
    QString UserFile; // per user: postavke_lokalno.xml
    QString AppFile;  // per installation: settings.xml beside the executable

    // The folder below the per-user configuration and data folders that holds the program's own files.
    static const QString VendorFolder;

    // The launcher's own locations: <UserConfigDir>/<VendorFolder>/postavke_lokalno.xml and
    // <ExecutableDir>/settings.xml, each unless a path is given for it here.
    static TSettingsLocations Default(const QString& userFile = QString(),
                                      const QString& appFile = QString());
    // The per-user file of Default() alone.
    static QString DefaultUserFile();
};

// What the shutdown save did with each file.
struct TSaveOutcome {
    enum class Result { NotNeeded, Written, ReadOnly, Failed };
    Result App = Result::NotNeeded;
    Result User = Result::NotNeeded;
    QString AppError; // why the write failed, when it did
    QString UserError;
};

class TSettings {
public:
    // Built-in parameter sets, used when the stored ones are empty.
    static const QString LauncherDefaultParameters;
    static const QString ApplicationsDefaultParameters;
    static const QString DefaultSkinName;
    static const QString DefaultRsyncServer;

    // The look takes effect through these hooks; the shell installs them before the settings are created.
    // The settings themselves stay free of Qt's GUI module, so command-line tools start fast.
    using FontSizeHook = std::function<void(int pointSize)>;
    using SkinHook = std::function<void(const QString& skinName)>;
    static void SetAppearanceHooks(FontSizeHook fontSize, SkinHook skin);

    // Loads both files (start-up load). Throws EFileError when a file cannot be read as XML.
    explicit TSettings(const TSettingsLocations& locations = TSettingsLocations::Default());
    // Saves each file whose values changed (shutdown save); failures are swallowed.
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    // The shutdown save, callable on its own so that tools can report what happened. Clears the flags.
    TSaveOutcome DataModuleDestroy();

    const TSettingsLocations& Locations() const { return FLocations; }
    bool UserSettingsModified() const { return FUserSettingsModified; }
    bool AppSettingsModified() const { return FAppSettingsModified; }
    // Whether this user's changes to the installation's file can be kept: false for a file marked read-only
    // or not writable by this user, or a missing one in a folder this user may not write to.
    bool AppSettingsWritable() const;

    int FontSize() const { return FFontSize; }
    void SetFontSize(int value);
    bool OfflineMode() const { return FOfflineMode; }
    void SetOfflineMode(bool value);
    const QString& SkinName() const { return FSkinName; }
    void SetSkinName(const QString& value);
    const QString& SelectedCompany() const { return FSelectedCompany; }
    // The selected company as stored in a per-user file, read on its own; empty when there is none.
    static QString StoredSelectedCompany(const QString& userFile);
    void SetSelectedCompany(const QString& value);
    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& value);

    const QString& RsyncUserName() const { return FRsyncUserName; }
    void SetRsyncUserName(const QString& value);
    const QString& RsyncPassword() const { return FRsyncPassword; }
    void SetRsyncPassword(const QString& value);
    const QString& RsyncServer() const { return FRsyncServer; }
    void SetRsyncServer(const QString& value);
    const QString& RsyncModule() const { return FRsyncModule; }
    void SetRsyncModule(const QString& value);
    bool IcaclsPermissions() const { return FIcaclsPermissions; }
    void SetIcaclsPermissions(bool value);
    const QString& RsyncExtraParameters() const { return FRsyncExtraParameters; }
    void SetRsyncExtraParameters(const QString& value);
    QString RsyncBaseParameters() const;
    void SetRsyncBaseParameters(const QString& value);
    QString RsyncVerdinaParameters() const;
    void SetRsyncVerdinaParameters(const QString& value);

private:
    void DataModuleCreate();

    bool FUserSettingsModified = false;
    bool FAppSettingsModified = false;
    int FFontSize = 0;
    bool FOfflineMode = false;
    QString FSkinName;
    QString FSelectedCompany;
    QString FUserName;
    QString FRsyncUserName;
    QString FRsyncPassword;
    QString FRsyncServer;
    QString FRsyncModule;
    bool FIcaclsPermissions = false;
    QString FRsyncExtraParameters;
    QString FRsyncBaseParameters;
    QString FRsyncVerdinaParameters;

    TSettingsLocations FLocations;
    std::unique_ptr<TXmlSettingsFile> XMLUserStorage;
    std::unique_ptr<TXmlSettingsFile> XMLAppStorage;
};
