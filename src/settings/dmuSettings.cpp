/*
 * Holds the launcher's settings in memory, loaded from two XML files. A per-user file holds
 * appearance, the selected company and user name. An application file, by default beside the
 * executable, holds the rsync connection. The constructor reads both files and passes each value
 * through its setter, which also drives the process-wide appearance hooks, then clears both
 * modified flags. Setters mark their group modified only on a real change, and DataModuleDestroy
 * writes back only modified groups, reporting per file how the save went.
 */
#include "dmuSettings.h"

#include <QFileInfo>

#include "Exception.h"
#include "XmlSettingsFile.h"
#include "platform.h"

const QString TSettings::LauncherDefaultParameters =
    QStringLiteral("--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times --recursive "
                   "--inplace --compress --verbose --stats --human-readable --info=progress2");
// Defined after LauncherDefaultParameters in the same file, so that value is already initialised
// when this one appends --update.
const QString TSettings::ApplicationsDefaultParameters =
    TSettings::LauncherDefaultParameters + QStringLiteral(" --update");
const QString TSettings::DefaultSkinName = QStringLiteral("DevExpressStyle");
const QString TSettings::DefaultRsyncServer = QStringLiteral("update.kalmo.hr");

namespace {

// The trailing backslash is dropped when the path is split, so each section is one element under
// the root.
const QString UserSection = QStringLiteral("Settings\\");
const QString SelectedCompanyItem = QStringLiteral("SelectedCompany");
const QString AppSection = QStringLiteral("rsync\\");
const QString DefaultExtraParameters = QStringLiteral("--no-p --no-g --chmod=ugo=rwX");

struct THooks {
    TSettings::FontSizeHook FontSize;
    TSettings::SkinHook Skin;
};

// A function-local static, so the hooks exist on first use and are shared by every TSettings in
// the process.
THooks& Hooks() {
    static THooks hooks;
    return hooks;
}

// Throws when a name is missing. The typed wrappers below rely on ReadSection giving each value
// its default's alternative, so std::get finds the expected type.
const TSettingValue& ValueOf(const TSettingItems& items, const char* name) {
    for (const TSettingItem& item : items)
        if (item.Name == QLatin1String(name))
            return item.Value;
    throw Exception(QStringLiteral("No setting named %1").arg(QLatin1String(name)));
}

QString StringOf(const TSettingItems& items, const char* name) {
    return std::get<QString>(ValueOf(items, name));
}
int IntOf(const TSettingItems& items, const char* name) {
    return std::get<int>(ValueOf(items, name));
}
bool BoolOf(const TSettingItems& items, const char* name) {
    return std::get<bool>(ValueOf(items, name));
}

void ApplyFontSize(int pointSize) {
    if (Hooks().FontSize)
        Hooks().FontSize(pointSize);
}

void ApplySkin(const QString& skinName) {
    if (Hooks().Skin)
        Hooks().Skin(skinName);
}

// The file is writable only for this save, and both catch blocks fall through to
// SetReadOnly(true). The result stays Failed unless WriteFile returns, and error is filled only
// from those two exception kinds.
TSaveOutcome::Result Save(TXmlSettingsFile& storage, const QString& section, const TSettingItems& values,
                          QString& error) {
    TSaveOutcome::Result result = TSaveOutcome::Result::Failed;
    storage.SetReadOnly(false);
    try {
        storage.WriteSection(section, values);
        // false from WriteFile here means the file system's read-only mark, since the logical
        // read-only state was just cleared.
        result = storage.WriteFile() ? TSaveOutcome::Result::Written : TSaveOutcome::Result::ReadOnly;
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    storage.SetReadOnly(true);
    return result;
}

} // namespace

// Empty arguments select the defaults; the application file is then settings.xml in the
// executable's folder.
TSettingsLocations TSettingsLocations::Default(const QString& userFile, const QString& appFile) {
    // Finding the executable's folder costs a few system calls; a tool that names both files skips it.
    return {userFile.isEmpty() ? DefaultUserFile() : userFile,
            appFile.isEmpty() ? Platform::ExecutableDir() + QStringLiteral("/settings.xml") : appFile};
}

// True when there is no app file path. An existing file counts as writable unless it carried the
// read-only mark at load; a missing one depends on whether its folder can be written.
bool TSettings::AppSettingsWritable() const {
    if (FLocations.AppFile.isEmpty())
        return true;
    if (XMLAppStorage->ExistedOnDisk())
        return !XMLAppStorage->PhysicallyReadOnly();
    return Platform::CanWriteFolder(QFileInfo(FLocations.AppFile).absolutePath());
}

const QString TSettingsLocations::VendorFolder = QStringLiteral("Kalmo/Orvelan");

QString TSettingsLocations::DefaultUserFile() {
    return Platform::UserConfigDir() + QLatin1Char('/') + VendorFolder +
           QStringLiteral("/postavke_lokalno.xml");
}

// Hooks set here apply to every TSettings. Set them before construction so the values applied at
// start-up can reach them.
void TSettings::SetAppearanceHooks(FontSizeHook fontSize, SkinHook skin) {
    Hooks().FontSize = std::move(fontSize);
    Hooks().Skin = std::move(skin);
}

// Both files are read while members are built, so a malformed file makes the constructor throw
// before DataModuleCreate runs.
TSettings::TSettings(const TSettingsLocations& locations)
    : FLocations(locations), XMLUserStorage(std::make_unique<TXmlSettingsFile>(locations.UserFile)),
      XMLAppStorage(std::make_unique<TXmlSettingsFile>(locations.AppFile)) {
    DataModuleCreate();
}

TSettings::~TSettings() {
    try {
        // A failed save must not leave a destructor by an exception, so every failure is dropped
        // here.
        DataModuleDestroy();
    } catch (...) {
        // The launcher loses unsaved changes silently at exit.
    }
}

// Reads the selected company from a user file without building TSettings, opening a fresh
// TXmlSettingsFile on each call. An empty path or any read or parse error gives an empty string.
QString TSettings::StoredSelectedCompany(const QString& userFile) {
    if (userFile.isEmpty())
        return QString();
    try {
        const TSettingItems items =
            TXmlSettingsFile(userFile).ReadSection(UserSection, {{SelectedCompanyItem, QString()}});
        // front() exists because ReadSection returns one value per default, and the QString
        // default fixes the alternative.
        return std::get<QString>(items.front().Value);
    } catch (...) {
        return QString(); // the settings report it when they are read
    }
}

void TSettings::DataModuleCreate() {
    // The user file is written as UTF-8 with a BOM whatever it was read in. Until a save, this
    // changes only the in-memory declaration.
    XMLUserStorage->SetDeclaredEncoding(QStringLiteral("UTF-8"));
    XMLAppStorage->SetReadableByAllWhenCreated(true);

    const TSettingItems user =
        XMLUserStorage->ReadSection(UserSection, {
                                                     {QStringLiteral("SkinName"), DefaultSkinName},
                                                     {SelectedCompanyItem, QString()},
                                                     {QStringLiteral("UserName"), QString()},
                                                     {QStringLiteral("FontSize"), 12},
                                                     {QStringLiteral("OfflineMode"), false},
                                                 });
    // Loaded values go through the same change checks and hooks as user edits. The flag reset
    // afterwards keeps them from counting as changes.
    SetFontSize(IntOf(user, "FontSize"));
    SetOfflineMode(BoolOf(user, "OfflineMode"));
    SetSkinName(StringOf(user, "SkinName"));
    SetSelectedCompany(StringOf(user, "SelectedCompany"));
    SetUserName(StringOf(user, "UserName"));
    FUserSettingsModified = false;

    const TSettingItems app = XMLAppStorage->ReadSection(
        AppSection, {
                        {QStringLiteral("UserName"), QString()},
                        {QStringLiteral("Password"), QString()},
                        {QStringLiteral("Server"), DefaultRsyncServer},
                        {QStringLiteral("Module"), QString()},
                        {QStringLiteral("RsyncExtraParameters"), DefaultExtraParameters},
                        {QStringLiteral("IcaclsPermissions"), true},
                        {QStringLiteral("RsyncBaseParameters"), QString()},
                        {QStringLiteral("RsyncVerdinaParameters"), QString()},
                    });
    // An empty base or applications parameter value means the built-in default, as the setters
    // below arrange.
    SetRsyncUserName(StringOf(app, "UserName"));
    SetRsyncPassword(StringOf(app, "Password"));
    SetRsyncServer(StringOf(app, "Server"));
    SetRsyncModule(StringOf(app, "Module"));
    SetIcaclsPermissions(BoolOf(app, "IcaclsPermissions"));
    SetRsyncBaseParameters(StringOf(app, "RsyncBaseParameters"));
    SetRsyncVerdinaParameters(StringOf(app, "RsyncVerdinaParameters"));
    SetRsyncExtraParameters(StringOf(app, "RsyncExtraParameters"));
    FAppSettingsModified = false;
}

TSaveOutcome TSettings::DataModuleDestroy() {
    TSaveOutcome outcome;
    // A group is saved only when it changed and its file has a path. The flags are cleared even
    // when the save fails, so a second call does not retry.
    if (FAppSettingsModified && !FLocations.AppFile.isEmpty()) {
        // The effective parameters are saved, so the file holds the full default text rather than
        // an empty value.
        outcome.App = Save(*XMLAppStorage, AppSection,
                           {
                               {QStringLiteral("UserName"), FRsyncUserName},
                               {QStringLiteral("Password"), FRsyncPassword},
                               {QStringLiteral("Server"), FRsyncServer},
                               {QStringLiteral("Module"), FRsyncModule},
                               {QStringLiteral("RsyncExtraParameters"), FRsyncExtraParameters},
                               {QStringLiteral("IcaclsPermissions"), FIcaclsPermissions},
                               {QStringLiteral("RsyncBaseParameters"), RsyncBaseParameters()},
                               {QStringLiteral("RsyncVerdinaParameters"), RsyncVerdinaParameters()},
                           },
                           outcome.AppError);
    }
    FAppSettingsModified = false;
    if (FUserSettingsModified && !FLocations.UserFile.isEmpty()) {
        outcome.User = Save(*XMLUserStorage, UserSection,
                            {
                                {QStringLiteral("SkinName"), FSkinName},
                                {SelectedCompanyItem, FSelectedCompany},
                                {QStringLiteral("UserName"), FUserName},
                                {QStringLiteral("FontSize"), FFontSize},
                                {QStringLiteral("OfflineMode"), FOfflineMode},
                            },
                            outcome.UserError);
    }
    FUserSettingsModified = false;
    return outcome;
}

// Only a real change calls the hook and marks the user group modified; setting the same size again
// does nothing.
void TSettings::SetFontSize(int value) {
    if (value == FFontSize)
        return;
    FFontSize = value;
    ApplyFontSize(value);
    FUserSettingsModified = true;
}

void TSettings::SetOfflineMode(bool value) {
    if (value == FOfflineMode)
        return;
    FOfflineMode = value;
    FUserSettingsModified = true;
}

void TSettings::SetSkinName(const QString& value) {
    if (value == FSkinName)
        return;
    FSkinName = value;
    ApplySkin(value);
    FUserSettingsModified = true;
}

void TSettings::SetSelectedCompany(const QString& value) {
    if (value == FSelectedCompany)
        return;
    FSelectedCompany = value;
    FUserSettingsModified = true;
}

void TSettings::SetUserName(const QString& value) {
    if (value == FUserName)
        return;
    FUserName = value;
    FUserSettingsModified = true;
}

void TSettings::SetRsyncUserName(const QString& value) {
    if (value == FRsyncUserName)
        return;
    FRsyncUserName = value;
    FAppSettingsModified = true;
}

void TSettings::SetRsyncPassword(const QString& value) {
    if (value == FRsyncPassword)
        return;
    FRsyncPassword = value;
    FAppSettingsModified = true;
}

void TSettings::SetRsyncServer(const QString& value) {
    if (value == FRsyncServer)
        return;
    FRsyncServer = value;
    FAppSettingsModified = true;
}

void TSettings::SetRsyncModule(const QString& value) {
    if (value == FRsyncModule)
        return;
    FRsyncModule = value;
    FAppSettingsModified = true;
}

void TSettings::SetIcaclsPermissions(bool value) {
    if (value == FIcaclsPermissions)
        return;
    FIcaclsPermissions = value;
    FAppSettingsModified = true;
}

void TSettings::SetRsyncExtraParameters(const QString& value) {
    if (value == FRsyncExtraParameters)
        return;
    FRsyncExtraParameters = value;
    FAppSettingsModified = true;
}

QString TSettings::RsyncBaseParameters() const {
    // An empty stored value follows LauncherDefaultParameters.
    return FRsyncBaseParameters.isEmpty() ? LauncherDefaultParameters : FRsyncBaseParameters;
}

void TSettings::SetRsyncBaseParameters(const QString& value) {
    if (value == FRsyncBaseParameters)
        return;
    // A value equal to the default is stored as empty, so it keeps following the default. Saved
    // default text read back at start-up leaves the field empty again.
    FRsyncBaseParameters = value == LauncherDefaultParameters ? QString() : value;
    FAppSettingsModified = true;
}

QString TSettings::RsyncVerdinaParameters() const {
    return FRsyncVerdinaParameters.isEmpty() ? ApplicationsDefaultParameters : FRsyncVerdinaParameters;
}

void TSettings::SetRsyncVerdinaParameters(const QString& value) {
    if (value == FRsyncVerdinaParameters)
        return;
    FRsyncVerdinaParameters = value == ApplicationsDefaultParameters ? QString() : value;
    FAppSettingsModified = true;
}
