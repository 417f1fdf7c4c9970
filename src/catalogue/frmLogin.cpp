/*
 * Builds the login dialog and moves data between it and TdmMain in two steps. TLoginStart::From
 * reads the names, the selected place and the user when the dialog shows. AcceptLogin writes the
 * choices back when OK is pressed. The combo box draws its rows from a TCompanyListModel over the
 * shared names, so opening the dialog makes no company object.
 */
#include "frmLogin.h"

#include "ShortDropDown.h"
#include "dmuMain.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLoginStart TLoginStart::From(const TdmMain& dmMain) {
    TLoginStart start;
    start.Companies = dmMain.CompanyNames();
    // This is -1 when nothing is selected, and setCurrentIndex then leaves the combo box with no
    // current row.
    start.CompanyIndex = dmMain.SelectedIndex();
    start.User = dmMain.User();
    // The password gets the focus only when a user name was remembered.
    start.FocusOnPassword = !start.User.isEmpty();
    return start;
}

void AcceptLogin(TdmMain& dmMain, const QString& company, const QString& user, const QString& pass) {
    dmMain.SetCompanyName(company);
    dmMain.SetUser(user);
    dmMain.SetPass(pass);
}

TfmLogin::TfmLogin(TdmMain& dmMain, QWidget* parent) : TfmBaseForm(parent), FdmMain(dmMain) {
    setWindowTitle(QStringLiteral("Prijava korisnika"));

    auto* fields = new QFormLayout();
    fields->setObjectName(QStringLiteral("lcgFields"));
    FCompany = new TShortDropDown(this);
    FCompany->setObjectName(QStringLiteral("edCompany"));
    FCompany->setEditable(false);
    FCompany->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The combo box is the model's parent, so the model is deleted along with it.
    FCompanies = new TCompanyListModel(FCompany);
    FCompany->setModel(FCompanies);
    FUsername = new QLineEdit(this);
    FUsername->setObjectName(QStringLiteral("edUsername"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("edPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    for (QWidget* field : {static_cast<QWidget*>(FCompany), static_cast<QWidget*>(FUsername),
                           static_cast<QWidget*>(FPassword)})
        field->setMinimumWidth(320);
    fields->addRow(QStringLiteral("Firma"), FCompany);
    fields->addRow(QStringLiteral("Korisnik"), FUsername);
    fields->addRow(QStringLiteral("Zaporka"), FPassword);
    BaseLayoutGroup_Root()->addLayout(fields);

    FOK = new QPushButton(QStringLiteral("Prihvati"), this);
    FOK->setObjectName(QStringLiteral("btOK"));
    FOK->setDefault(true);
    FCancel = new QPushButton(QStringLiteral("Odustani"), this);
    FCancel->setObjectName(QStringLiteral("btCancel"));
    FCancel->setAutoDefault(false);
    auto* bottom = new QHBoxLayout();
    bottom->setObjectName(QStringLiteral("lcgBottom"));
    bottom->addStretch(1);
    for (QPushButton* button : {FOK, FCancel}) {
        button->setFixedWidth(210);
        button->setMinimumHeight(28);
        bottom->addWidget(button);
    }
    bottom->addStretch(1);
    BaseLayoutGroup_Root()->addSpacing(6);
    BaseLayoutGroup_Root()->addLayout(bottom);

    connect(FOK, &QPushButton::clicked, this, &TfmLogin::btOKClick);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmLogin::FormShow() {
    TfmBaseForm::FormShow();
    const TLoginStart start = TLoginStart::From(FdmMain);
    FCompanies->SetNames(start.Companies);
    // The index is set after the names, because before SetNames the model has no rows for it to
    // point at.
    FCompany->setCurrentIndex(start.CompanyIndex);
    FUsername->setText(start.User);
    FPassword->clear();
    (start.FocusOnPassword ? FPassword : FUsername)->setFocus();
}

void TfmLogin::btOKClick() {
    // The company is passed by its shown text and found again by name in SetCompanyName, which
    // tries the exact spelling first.
    AcceptLogin(FdmMain, FCompany->currentText(), FUsername->text(), FPassword->text());
    accept();
}
