#pragma once

// The login dialog "Prijava korisnika": company, user name and password.

#include "frmBaseForm.h"

#include "CompanyNames.h"

#include <QString>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class TdmMain;

// What the dialog shows when it opens, worked out from the login state.
struct TLoginStart {
    std::shared_ptr<const TCompanyNames> Companies; // catalogue order
    int CompanyIndex = -1; // -1: none chosen
    QString User;
    bool FocusOnPassword = false; // a known user only needs the password

    static TLoginStart From(const TdmMain& dmMain);
};

// Replaces company, user and password together, exactly as typed; nothing is validated.
void AcceptLogin(TdmMain& dmMain, const QString& company, const QString& user, const QString& pass);

class TfmLogin : public TfmBaseForm {
    Q_OBJECT
public:
    // dmMain must outlive the dialog.
    explicit TfmLogin(TdmMain& dmMain, QWidget* parent = nullptr);

    QComboBox* edCompany() const { return FCompany; }
    QLineEdit* edUsername() const { return FUsername; }
    QLineEdit* edPassword() const { return FPassword; }
    QPushButton* btOK() const { return FOK; }
    QPushButton* btCancel() const { return FCancel; }

protected:
    void FormShow() override;

private:
    void btOKClick();

    TdmMain& FdmMain;
    QComboBox* FCompany = nullptr;
    TCompanyListModel* FCompanies = nullptr;
    QLineEdit* FUsername = nullptr;
    QLineEdit* FPassword = nullptr;
    QPushButton* FOK = nullptr;
    QPushButton* FCancel = nullptr;
};
