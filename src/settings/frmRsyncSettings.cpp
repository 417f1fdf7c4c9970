/*
 * Builds the rsync account dialog and moves its values between TSettings and the controls through
 * TRsyncSettingsValues. The constructor lays out two tabs, hides every option control, and makes
 * the four account fields read-only when the installation's settings cannot be written. FormShow
 * copies the settings into the controls. Each edit of an account field re-evaluates whether the
 * aiOK action is enabled, and the OK button only mirrors and triggers that action. Accepting
 * stores every value back into the settings and closes the dialog.
 */
#include "frmRsyncSettings.h"

#include "dmuSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Reads each value through TSettings' getters into a new struct. The strings are copied, so later
// changes to the settings do not reach an already loaded struct.
TRsyncSettingsValues TRsyncSettingsValues::Load(const TSettings& settings) {
    TRsyncSettingsValues v;
    v.RsyncServer = settings.RsyncServer();
    v.RsyncModule = settings.RsyncModule();
    v.RsyncUserName = settings.RsyncUserName();
    v.RsyncPassword = settings.RsyncPassword();
    v.IcaclsPermissions = settings.IcaclsPermissions();
    v.RsyncBaseParameters = settings.RsyncBaseParameters();
    v.RsyncVerdinaParameters = settings.RsyncVerdinaParameters();
    v.RsyncExtraParameters = settings.RsyncExtraParameters();
    v.OfflineMode = settings.OfflineMode();
    return v;
}

// Only the four account fields count. The options and offline mode never disable acceptance, so an
// empty parameter set is accepted.
bool TRsyncSettingsValues::AccountComplete() const {
    return !RsyncServer.isEmpty() && !RsyncModule.isEmpty() && !RsyncUserName.isEmpty() &&
           !RsyncPassword.isEmpty();
}

// A function-local static, built on the first call and shared by every dialog. The combo box
// copies the list as its items.
const QStringList& TRsyncSettingsValues::ExtraParameterPresets() {
    static const QStringList presets{QStringLiteral("--no-p --no-g --chmod=ugo=rwX"),
                                     QStringLiteral("--perms --chmod=ugo=rwX"), QStringLiteral("--acls")};
    return presets;
}

namespace {

// Gives the four account rows the same object-name scheme and a minimum width of 457 pixels.
QLineEdit* AccountEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(457);
    return edit;
}

} // namespace

TfmRsyncSettings::TfmRsyncSettings(TSettings& settings, QWidget* parent)
    : TfmBaseForm(parent), FSettings(settings) {
    setWindowTitle(QStringLiteral("Rsync parametri"));

    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("lcgTabs"));
    FTabs->setDocumentMode(true);

    auto* osnovno = new QWidget(FTabs);
    osnovno->setObjectName(QStringLiteral("lcgOsnovno"));
    auto* osnovnoLayout = new QFormLayout(osnovno);
    FServer = AccountEdit(osnovno, "edRsyncServer");
    FModule = AccountEdit(osnovno, "edRsyncModule");
    FUsername = AccountEdit(osnovno, "edRsyncUsername");
    FPassword = AccountEdit(osnovno, "edRsyncPassword");
    // Only the display is masked. Values() still reads the plain text through text().
    FPassword->setEchoMode(QLineEdit::Password);
    osnovnoLayout->addRow(QStringLiteral("Server"), FServer);
    osnovnoLayout->addRow(QStringLiteral("Modul"), FModule);
    osnovnoLayout->addRow(QStringLiteral("Korisnik"), FUsername);
    osnovnoLayout->addRow(QStringLiteral("Zaporka"), FPassword);
    FTabs->addTab(osnovno, QStringLiteral("Osnovno"));

    // The options exist only to carry their values through: the controls stay hidden.
    auto* opcije = new QWidget(FTabs);
    opcije->setObjectName(QStringLiteral("lcgExtraSettings"));
    auto* opcijeLayout = new QVBoxLayout(opcije);
    FIcacls = new QCheckBox(QStringLiteral("Resetiraj dozvole"), opcije);
    FIcacls->setObjectName(QStringLiteral("cbIcaclsPermissions"));
    FIcacls->setToolTip(QStringLiteral("Resetiraj dozvole korištenjem 'icacls.exe /reset'"));
    opcijeLayout->addWidget(FIcacls);

    FParametersGroup = new QGroupBox(QStringLiteral("RSYNC parametri"), opcije);
    FParametersGroup->setObjectName(QStringLiteral("lcgRsyncParameters"));
    auto* parametersLayout = new QFormLayout(FParametersGroup);
    FBaseParameters = new QLineEdit(FParametersGroup);
    FBaseParameters->setObjectName(QStringLiteral("edRsyncBaseParameters"));
    FVerdinaParameters = new QLineEdit(FParametersGroup);
    FVerdinaParameters->setObjectName(QStringLiteral("edRsyncVerdinaParameters"));
    FExtraParameters = new QComboBox(FParametersGroup);
    FExtraParameters->setObjectName(QStringLiteral("edRsyncExtraParameters"));
    // Editable with NoInsert: typed text stays in the edit field, where currentText() reads it,
    // but it is never added to the list, so the list holds only the three presets.
    FExtraParameters->setEditable(true);
    FExtraParameters->setInsertPolicy(QComboBox::NoInsert);
    // Adding items to an empty combo box selects the first one. Until FormShow sets the edit text,
    // currentText() therefore returns the first preset.
    FExtraParameters->addItems(TRsyncSettingsValues::ExtraParameterPresets());
    FExtraParameters->setToolTip(QStringLiteral("Dodatni parametri za 'rsync.exe'"));
    parametersLayout->addRow(QStringLiteral("Za launcher"), FBaseParameters);
    parametersLayout->addRow(QStringLiteral("Za aplikacije"), FVerdinaParameters);
    parametersLayout->addRow(QStringLiteral("Dodatni"), FExtraParameters);
    opcijeLayout->addWidget(FParametersGroup);

    auto* separator = new QFrame(opcije);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    opcijeLayout->addWidget(separator);

    FOfflineMode = new QCheckBox(QStringLiteral("Isključi ažuriranje"), opcije);
    FOfflineMode->setObjectName(QStringLiteral("cbOfflineMode"));
    FOfflineMode->setToolTip(QStringLiteral("Isključi automatsko ažuriranje pri pokretanju aplikacije"));
    opcijeLayout->addWidget(FOfflineMode);
    opcijeLayout->addStretch(1);
    // Hidden controls still hold and report their values. Values() thus returns what FormShow
    // loaded into them, and Store writes those values back as loaded.
    for (QWidget* hidden : {static_cast<QWidget*>(FIcacls), static_cast<QWidget*>(FBaseParameters),
                            static_cast<QWidget*>(FVerdinaParameters),
                            static_cast<QWidget*>(FExtraParameters), static_cast<QWidget*>(FOfflineMode),
                            static_cast<QWidget*>(FParametersGroup), static_cast<QWidget*>(separator)})
        hidden->hide();
    FTabs->addTab(opcije, QStringLiteral("Opcije"));
    FReadOnly = new QLabel(QStringLiteral("Ove postavke vrijede za sve korisnike ovog računala i može ih "
                                          "mijenjati samo administrator."),
                           this);
    FReadOnly->setObjectName(QStringLiteral("lbReadOnly"));
    FReadOnly->setWordWrap(true);
    // Writability is read once, here. A change to the file's permissions while the dialog exists
    // is not reflected. Only the four account edits become read-only.
    const bool writable = FSettings.AppSettingsWritable();
    FReadOnly->setVisible(!writable);
    for (QLineEdit* edit : {FServer, FModule, FUsername, FPassword})
        edit->setReadOnly(!writable);
    BaseLayoutGroup_Root()->addWidget(FReadOnly);
    BaseLayoutGroup_Root()->addWidget(FTabs, 1);

    // The action is the single place that enables or disables OK. The button copies its text now
    // and follows later changes through the changed signal.
    FOK = new QAction(QStringLiteral("Prihvati"), this);
    FOK->setObjectName(QStringLiteral("aiOK"));
    FOKButton = new QPushButton(FOK->text(), this);
    FOKButton->setObjectName(QStringLiteral("btOK"));
    // Enter in a line edit activates OK. Cancel has autoDefault off, so focusing it does not take
    // the default role from OK.
    FOKButton->setDefault(true);
    FCancelButton = new QPushButton(QStringLiteral("Odustani"), this);
    FCancelButton->setObjectName(QStringLiteral("btCancel"));
    FCancelButton->setAutoDefault(false);
    auto* bottom = new QHBoxLayout();
    bottom->setObjectName(QStringLiteral("lcgBottom"));
    bottom->addStretch(1);
    for (QPushButton* button : {FOKButton, FCancelButton}) {
        button->setFixedWidth(210);
        button->setMinimumHeight(25);
        bottom->addWidget(button);
    }
    bottom->addStretch(1);
    BaseLayoutGroup_Root()->addSpacing(6);
    BaseLayoutGroup_Root()->addLayout(bottom);

    // QAction::changed fires on enabled and text changes, so setting the action's enabled state is
    // enough to enable or disable the button.
    connect(FOK, &QAction::changed, this, [this] {
        FOKButton->setEnabled(FOK->isEnabled());
        FOKButton->setText(FOK->text());
    });
    connect(FOKButton, &QPushButton::clicked, FOK, &QAction::trigger);
    connect(FOK, &QAction::triggered, this, &TfmRsyncSettings::aiOKExecute);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Every keystroke in an account field rebuilds the whole Values() snapshot to recheck
    // completeness.
    for (QLineEdit* edit : {FServer, FModule, FUsername, FPassword})
        connect(edit, &QLineEdit::textChanged, this, &TfmRsyncSettings::aiOKUpdate);
    // The connections above must exist before this first call, so the button already starts
    // disabled while the fields are empty.
    aiOKUpdate();
}

// Reads the hidden controls as well. For the editable combo box, currentText() is whatever is in
// its edit field, preset or typed.
TRsyncSettingsValues TfmRsyncSettings::Values() const {
    TRsyncSettingsValues v;
    v.RsyncServer = FServer->text();
    v.RsyncModule = FModule->text();
    v.RsyncUserName = FUsername->text();
    v.RsyncPassword = FPassword->text();
    v.IcaclsPermissions = FIcacls->isChecked();
    v.RsyncBaseParameters = FBaseParameters->text();
    v.RsyncVerdinaParameters = FVerdinaParameters->text();
    v.RsyncExtraParameters = FExtraParameters->currentText();
    v.OfflineMode = FOfflineMode->isChecked();
    return v;
}

// The base class runs first, then every control is overwritten from the settings. The setText
// calls on account fields emit textChanged and rerun aiOKUpdate. The explicit call afterwards
// settles the final state either way.
void TfmRsyncSettings::FormShow() {
    TfmBaseForm::FormShow();
    const TRsyncSettingsValues v = TRsyncSettingsValues::Load(FSettings);
    FServer->setText(v.RsyncServer);
    FModule->setText(v.RsyncModule);
    FUsername->setText(v.RsyncUserName);
    FPassword->setText(v.RsyncPassword);
    FIcacls->setChecked(v.IcaclsPermissions);
    FBaseParameters->setText(v.RsyncBaseParameters);
    FVerdinaParameters->setText(v.RsyncVerdinaParameters);
    FExtraParameters->setEditText(v.RsyncExtraParameters);
    FOfflineMode->setChecked(v.OfflineMode);
    aiOKUpdate();
    // The focus starts in the first field rather than on the tab bar.
    FTabs->setCurrentIndex(0);
    // A read-only field is still enabled. When the settings are not writable, focus therefore
    // still lands on the server field.
    for (QLineEdit* field : {FServer, FModule, FUsername, FPassword}) {
        if (field->isEnabled()) {
            field->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// The result reaches the button through the changed connection made in the constructor.
void TfmRsyncSettings::aiOKUpdate() {
    FOK->setEnabled(Values().AccountComplete());
}

// The completeness check repeats here. A trigger that reaches this slot with an incomplete account
// leaves the settings untouched and the dialog open. Values are stored before accept(), so the
// settings already hold them when the dialog closes.
void TfmRsyncSettings::aiOKExecute() {
    const TRsyncSettingsValues v = Values();
    if (!v.AccountComplete())
        return;
    v.Store(FSettings);
    accept();
}
