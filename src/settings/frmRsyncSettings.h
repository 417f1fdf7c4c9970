#pragma once

// The rsync account dialog "Rsync parametri".

#include "frmBaseForm.h"

#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TSettings;

// What the dialog edits, and its rules, apart from the window.
struct TRsyncSettingsValues {
    QString RsyncServer;
    QString RsyncModule;
    QString RsyncUserName;
    QString RsyncPassword;
    bool IcaclsPermissions = false;
    QString RsyncBaseParameters;
    QString RsyncVerdinaParameters;
    QString RsyncExtraParameters;
    bool OfflineMode = false;

    // The parameter sets come through their properties, so an empty stored set reads as its default text.
    static TRsyncSettingsValues Load(const TSettings& settings);

    // "Prihvati" is enabled when all four account fields hold text; a field of spaces counts as filled.
    bool AccountComplete() const;

    // Writes every value, as typed, in the order the settings expect them.
    template <class Target> void Store(Target& target) const {
        target.SetRsyncServer(RsyncServer);
        target.SetRsyncModule(RsyncModule);
        target.SetRsyncUserName(RsyncUserName);
        target.SetRsyncPassword(RsyncPassword);
        target.SetIcaclsPermissions(IcaclsPermissions);
        target.SetRsyncBaseParameters(RsyncBaseParameters);
        target.SetRsyncVerdinaParameters(RsyncVerdinaParameters);
        target.SetRsyncExtraParameters(RsyncExtraParameters);
        target.SetOfflineMode(OfflineMode);
    }

    bool operator==(const TRsyncSettingsValues&) const = default;

    // The choices offered for the extra parameters, in order.
    static const QStringList& ExtraParameterPresets();
};

class TfmRsyncSettings : public TfmBaseForm {
    Q_OBJECT
public:
    // settings must outlive the dialog.
    explicit TfmRsyncSettings(TSettings& settings, QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return FTabs; }
    QLineEdit* edRsyncServer() const { return FServer; }
    QLineEdit* edRsyncModule() const { return FModule; }
    QLineEdit* edRsyncUsername() const { return FUsername; }
    QLineEdit* edRsyncPassword() const { return FPassword; }
    QCheckBox* cbIcaclsPermissions() const { return FIcacls; }
    QGroupBox* lcgRsyncParameters() const { return FParametersGroup; }
    QLineEdit* edRsyncBaseParameters() const { return FBaseParameters; }
    QLineEdit* edRsyncVerdinaParameters() const { return FVerdinaParameters; }
    QComboBox* edRsyncExtraParameters() const { return FExtraParameters; }
    QCheckBox* cbOfflineMode() const { return FOfflineMode; }
    // Shown, and the account read-only, when this user may not change the installation's settings.
    QLabel* lbReadOnly() const { return FReadOnly; }
    QAction* aiOK() const { return FOK; }
    QPushButton* btOK() const { return FOKButton; }
    QPushButton* btCancel() const { return FCancelButton; }

    // What the controls hold now.
    TRsyncSettingsValues Values() const;

protected:
    void FormShow() override;

private:
    void aiOKUpdate();
    void aiOKExecute();

    TSettings& FSettings;
    QTabWidget* FTabs = nullptr;
    QLineEdit* FServer = nullptr;
    QLineEdit* FModule = nullptr;
    QLineEdit* FUsername = nullptr;
    QLineEdit* FPassword = nullptr;
    QCheckBox* FIcacls = nullptr;
    QGroupBox* FParametersGroup = nullptr;
    QLineEdit* FBaseParameters = nullptr;
    QLineEdit* FVerdinaParameters = nullptr;
    QComboBox* FExtraParameters = nullptr;
    QCheckBox* FOfflineMode = nullptr;
    QLabel* FReadOnly = nullptr;
    QAction* FOK = nullptr;
    QPushButton* FOKButton = nullptr;
    QPushButton* FCancelButton = nullptr;
};
