/*
 * Tests the login dialog TfmLogin against a TdmMain built over temporary settings files. Build
 * creates a TSettings, then a TdmMain from it with three companies, and seeds the stored user
 * name. Open shows a new dialog and waits until it is active, and State reads back the company,
 * user and password that accepting writes into TdmMain. The dialog deletes itself once closed, so
 * tests hold it in a QPointer and check that it has turned null after FlushDeletes. Looping tests
 * call TearDown at the end of each case before Build runs again.
 */
#include "GuiTest.h"
#include "TempDir.h"

#include "DropDownRows.h"
#include "Skins.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "frmLogin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class LoginDialog : public testing::Test {
protected:
    // Three visible companies; the stored user name comes from the settings, as at start-up.
    void Build(const QString& storedUser) {
        // Assigning Settings destroys the previous TSettings, so a TdmMain from an earlier Build
        // must already be gone; the looping tests make sure of this with TearDown.
        Settings = std::make_unique<TSettings>(TSettingsLocations{
            Dir.File(QStringLiteral("postavke_lokalno.xml")), Dir.File(QStringLiteral("settings.xml"))});
        Settings->SetUserName(storedUser);
        dmMain = std::make_unique<TdmMain>(*Settings, Dir.File(QStringLiteral("postavke.xml")));
        // These three names become items 0, 1 and 2 in this order; later tests rely on index 1
        // being the name with non-ASCII letters.
        for (const char* name : {"Alfa d.o.o.", "Čokolada Žabac", "Beta"})
            dmMain->Companies().AddCompany(QString::fromUtf8(name));
    }

    QPointer<TfmLogin> Open() {
        QPointer<TfmLogin> form = new TfmLogin(*dmMain);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        return form;
    }

    struct TState {
        QString Company, User, Pass;
        bool operator==(const TState&) const = default;
    };
    // Comparing whole TState values lets a single EXPECT_EQ cover the company, user and password
    // at once.
    TState State() const { return {dmMain->CompanyName(), dmMain->User(), dmMain->Pass()}; }

    void TearDown() override {
        // dmMain was built from *Settings, so it is released before the settings.
        dmMain.reset();
        Settings.reset();
    }

    TestDir Dir;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TdmMain> dmMain;
};

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QString LabelOf(QWidget* field) {
    // The fields sit in a QFormLayout nested inside the parent's layout. Item 0 is tried first,
    // then every item in order, and an empty string comes back when no form layout or label is
    // found.
    auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout()->itemAt(0)->layout());
    for (int i = 0; form == nullptr && i < field->parentWidget()->layout()->count(); ++i)
        form = qobject_cast<QFormLayout*>(field->parentWidget()->layout()->itemAt(i)->layout());
    auto* label = form ? qobject_cast<QLabel*>(form->labelForField(field)) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

TEST_F(LoginDialog, OpensWithTheSelectedCompanyAndFocusesWhatIsMissing) {
    const struct {
        const char* StoredUser;
        const char* Selected;
        const char* ShownCompany;
        bool FocusOnPassword;
    } cases[] = {
        {"", "Alfa d.o.o.", "Alfa d.o.o.", false}, // first run: the reload chose the first company
        {"ana", "Čokolada Žabac", "Čokolada Žabac", true},
        {"ana", "", "", true}, // nothing selected, e.g. an empty or unreadable catalogue
    };
    // Each case builds fresh data. With a stored user name, focus starts on the password,
    // otherwise on the user name. The password set earlier, "od prije", is never shown in the
    // field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Selected);
        Build(QString::fromUtf8(c.StoredUser));
        dmMain->SetCompanyName(QString::fromUtf8(c.Selected));
        dmMain->SetPass(QStringLiteral("od prije"));

        QPointer<TfmLogin> form = Open();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Prijava korisnika"));
        EXPECT_EQ(Items(form->edCompany()), (QStringList{"Alfa d.o.o.", "Čokolada Žabac", "Beta"}));
        EXPECT_FALSE(form->edCompany()->isEditable());
        EXPECT_EQ(form->edCompany()->maxVisibleItems(), 20);
        EXPECT_EQ(form->edCompany()->currentText(), QString::fromUtf8(c.ShownCompany));
        EXPECT_EQ(form->edUsername()->text(), QString::fromUtf8(c.StoredUser));
        EXPECT_TRUE(form->edPassword()->text().isEmpty());
        EXPECT_EQ(form->edPassword()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(QApplication::focusWidget(), c.FocusOnPassword ? form->edPassword() : form->edUsername());

        EXPECT_EQ(LabelOf(form->edCompany()), QStringLiteral("Firma"));
        EXPECT_EQ(LabelOf(form->edUsername()), QStringLiteral("Korisnik"));
        EXPECT_EQ(LabelOf(form->edPassword()), QStringLiteral("Zaporka"));
        EXPECT_LT(form->edCompany()->y(), form->edUsername()->y());
        EXPECT_LT(form->edUsername()->y(), form->edPassword()->y());
        EXPECT_EQ(form->btOK()->text(), QStringLiteral("Prihvati"));
        EXPECT_TRUE(form->btOK()->isDefault());
        EXPECT_EQ(form->btCancel()->text(), QStringLiteral("Odustani"));
        // The width must be exactly 210, while the height only has a floor of 28.
        EXPECT_EQ(form->btOK()->width(), 210);
        EXPECT_GE(form->btOK()->height(), 28);
        EXPECT_LT(form->btOK()->x(), form->btCancel()->x());
        EXPECT_EQ(form->btOK()->y(), form->btCancel()->y());
        GuiTest::ExpectNothingClipped(form);
        form->close();
        GuiTest::FlushDeletes();
        EXPECT_TRUE(form.isNull());
        // Releases this case's dmMain and settings before the next Build replaces them.
        TearDown();
    }
}

TEST_F(LoginDialog, TheCompanyListDropsDownTwentyRowsOfEightyEachWithItsFullName) {
    Build(QString());
    // Adds Firma 4 through Firma 80, which is 77 names, so with the three from Build the list
    // holds 80.
    for (int i = 4; i <= 80; ++i)
        dmMain->Companies().AddCompany(QStringLiteral("Firma %1").arg(i));
    QPointer<TfmLogin> form = Open();
    QComboBox& box = *form->edCompany();
    ASSERT_EQ(box.count(), 80);
    // Item 1 also carries its full name in the tooltip role.
    EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Čokolada Žabac"));
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.view()->window()));
    EXPECT_EQ(VisibleDropDownRows(box), 20);
    box.hidePopup();
    form->close();
    GuiTest::FlushDeletes();
}

TEST_F(LoginDialog, AcceptingReplacesCompanyUserAndPasswordAsTyped) {
    Build(QStringLiteral("ana"));
    dmMain->SetCompanyName(QStringLiteral("Alfa d.o.o."));

    QPointer<TfmLogin> form = Open();
    form->edCompany()->setFocus();
    // Down moves from Alfa d.o.o. at index 0 to index 1.
    QTest::keyClick(form->edCompany(), Qt::Key_Down);
    EXPECT_EQ(form->edCompany()->currentText(), QStringLiteral("Čokolada Žabac"));
    // Leading and trailing spaces and non-ASCII letters must reach TdmMain unchanged.
    GuiTest::TypeText(form->edPassword(), QStringLiteral(" šifra đ "));
    // Return in the password field accepts through the default button, and FlushDeletes then
    // removes the closed dialog.
    QTest::keyClick(form->edPassword(), Qt::Key_Return);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(State(),
              (TState{QStringLiteral("Čokolada Žabac"), QStringLiteral("ana"), QStringLiteral(" šifra đ ")}));
    EXPECT_EQ(dmMain->SelectedCompany(), dmMain->Companies().GetItem(1));

    // The next login in the same run starts with an empty password again.
    form = Open();
    EXPECT_TRUE(form->edPassword()->text().isEmpty());
    // Focus lands on the password again because the user name is still stored.
    EXPECT_EQ(QApplication::focusWidget(), form->edPassword());
    // Empty user name and password are taken as they are.
    form->edUsername()->setFocus();
    form->edUsername()->selectAll();
    QTest::keyClick(form->edUsername(), Qt::Key_Delete);
    QTest::mouseClick(form->btOK(), Qt::LeftButton);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
    // The company chosen earlier stays, while the user and password become empty strings.
    EXPECT_EQ(State(), (TState{QStringLiteral("Čokolada Žabac"), QString(), QString()}));
}

TEST_F(LoginDialog, AcceptingWithNoCompanyChosenLeavesNoneSelected) {
    Build(QString());
    dmMain->SetCompanyName(QString());
    QPointer<TfmLogin> form = Open();
    GuiTest::TypeText(form->edUsername(), QStringLiteral("marko"));
    QTest::keyClick(form->edUsername(), Qt::Key_Return);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
    // With no company chosen, SelectedCompany stays null, yet the typed user name is still stored.
    EXPECT_EQ(dmMain->SelectedCompany(), nullptr);
    EXPECT_EQ(dmMain->User(), QStringLiteral("marko"));
}

TEST_F(LoginDialog, CancellingChangesNothing) {
    const std::pair<const char*, std::function<void(TfmLogin*)>> ways[] = {
        {"Odustani", [](TfmLogin* f) { QTest::mouseClick(f->btCancel(), Qt::LeftButton); }},
        {"Escape", [](TfmLogin* f) { QTest::keyClick(f->edPassword(), Qt::Key_Escape); }},
        {"close", [](TfmLogin* f) { f->close(); }},
    };
    for (const auto& [how, cancel] : ways) {
        SCOPED_TRACE(how);
        Build(QStringLiteral("ana"));
        dmMain->SetCompanyName(QStringLiteral("Beta"));
        dmMain->SetPass(QStringLiteral("stara"));
        const TState before = State();

        QPointer<TfmLogin> form = Open();
        // Every field is edited so that all the edits must be discarded: the company is switched
        // to index 0, x is appended to the user name, and a new password is typed.
        form->edCompany()->setCurrentIndex(0);
        GuiTest::TypeText(form->edUsername(), QStringLiteral("x"));
        GuiTest::TypeText(form->edPassword(), QStringLiteral("nova"));
        cancel(form);
        // Right after cancelling, the dialog still exists with the result Rejected; only
        // FlushDeletes removes it.
        ASSERT_FALSE(form.isNull());
        EXPECT_EQ(form->result(), QDialog::Rejected);
        GuiTest::FlushDeletes();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(State(), before);
        TearDown();
    }
}

TEST_F(LoginDialog, ShownModallyItReturnsTheResultAndFreesItself) {
    Build(QStringLiteral("ana"));
    dmMain->SetCompanyName(QStringLiteral("Beta"));
    QPointer<TfmLogin> form = new TfmLogin(*dmMain);
    // The zero-delay timer fires inside exec's own event loop, where the dialog is already the
    // active modal widget; a failed ASSERT there leaves only the lambda.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), form.data());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        ASSERT_EQ(QApplication::focusWidget(), form->edPassword());
        GuiTest::TypeText(form->edPassword(), QStringLiteral("lozinka"));
        QTest::keyClick(form->edPassword(), Qt::Key_Return);
    });
    EXPECT_EQ(form->exec(), QDialog::Accepted);
    // exec has returned Accepted and the dialog is already deleted, so no FlushDeletes is needed.
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(State(), (TState{QStringLiteral("Beta"), QStringLiteral("ana"), QStringLiteral("lozinka")}));
}

TEST_F(LoginDialog, PicturesInALightAndADarkSkin) {
    Build(QStringLiteral("Đurđa Šimić"));
    dmMain->SetCompanyName(QStringLiteral("Čokolada Žabac"));
    // Takes one picture per skin, named login-light or login-dark according to IsDark; the typed
    // password adds masked text to the picture.
    for (const char* skin : {"DevExpressStyle", "Black"}) {
        Skins::Apply(QString::fromUtf8(skin));
        QPointer<TfmLogin> form = Open();
        GuiTest::TypeText(form->edPassword(), QStringLiteral("zaporka"));
        GuiTest::ExpectSkinPicture(form, QStringLiteral("login"), Skins::IsDark(QString::fromUtf8(skin)));
        form->close();
    }
    // Restores the default skin so that later tests are not affected.
    Skins::Apply(Skins::DefaultName());

    // A large font size still fits.
    const QFont original = QApplication::font();
    Skins::ApplyFontSize(18);
    {
        QPointer<TfmLogin> form = Open();
        GuiTest::ExpectNothingClipped(form);
        GuiTest::SavePicture(form, QStringLiteral("login-large-font"));
        form->close();
    }
    // Puts the application font back after the large-font check; FlushDeletes then removes the
    // dialogs closed in this test.
    QApplication::setFont(original);
    GuiTest::FlushDeletes();
}
