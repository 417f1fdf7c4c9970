/*
 * Tests TRsyncSettingsValues, a plain set of rsync account fields and options with
 * AccountComplete, Store and Load, together with the TfmRsyncSettings dialog that edits them in a
 * TSettings. The fixture keeps two settings files in a temporary folder. NewSettings reads them
 * into a fresh TSettings, and CustomSettings writes a full account first so the object it returns
 * starts unmodified. Snapshot loads the current values for whole-value comparisons, which PrintTo
 * makes readable on failure. The dialog deletes itself after closing, so tests track it with a
 * QPointer; accepting writes into TSettings and raises AppSettingsModified or
 * UserSettingsModified.
 */
#include "GuiTest.h"
#include "TempDir.h"

#include "Skins.h"
#include "dmuSettings.h"
#include "frmRsyncSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class RsyncSettingsDialog : public testing::Test {
protected:
    // Each call builds a new TSettings over the same two files in Dir, so a later call sees what
    // an earlier object stored, as the accept test checks.
    std::unique_ptr<TSettings> NewSettings() {
        return std::make_unique<TSettings>(TSettingsLocations{
            Dir.File(QStringLiteral("postavke_lokalno.xml")), Dir.File(QStringLiteral("settings.xml"))});
    }
    // A complete account with custom parameter sets, stored and read back so that no flag is raised.
    std::unique_ptr<TSettings> CustomSettings() {
        {
            // The writing object lives only inside this block. The object returned below is a
            // second one over the same files, which is why both modified flags read false.
            auto s = NewSettings();
            s->SetRsyncServer(QStringLiteral("azuriranje.example"));
            s->SetRsyncModule(QStringLiteral("verdina"));
            s->SetRsyncUserName(QStringLiteral("čuvar"));
            s->SetRsyncPassword(QStringLiteral("tajna"));
            s->SetIcaclsPermissions(false);
            s->SetRsyncBaseParameters(QStringLiteral("-rt --delete"));
            s->SetRsyncVerdinaParameters(QStringLiteral("-a --info=progress2"));
            s->SetRsyncExtraParameters(QStringLiteral("--acls"));
            s->SetOfflineMode(true);
        }
        auto s = NewSettings();
        EXPECT_FALSE(s->AppSettingsModified());
        EXPECT_FALSE(s->UserSettingsModified());
        return s;
    }
    // Load reads every field from s, giving a value that can be compared with operator== and
    // printed with PrintTo.
    static TRsyncSettingsValues Snapshot(const TSettings& s) { return TRsyncSettingsValues::Load(s); }

    QPointer<TfmRsyncSettings> Open(TSettings& settings) {
        QPointer<TfmRsyncSettings> form = new TfmRsyncSettings(settings);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        return form;
    }

    TestDir Dir;
};

} // namespace

// Google Test calls this to print TRsyncSettingsValues in failure messages: the nine fields in
// declaration order, joined with '|', with the bools shown as 0 or 1.
void PrintTo(const TRsyncSettingsValues& v, std::ostream* os) {
    *os << QStringList{v.RsyncServer,
                       v.RsyncModule,
                       v.RsyncUserName,
                       v.RsyncPassword,
                       QString::number(v.IcaclsPermissions),
                       v.RsyncBaseParameters,
                       v.RsyncVerdinaParameters,
                       v.RsyncExtraParameters,
                       QString::number(v.OfflineMode)}
               .join(QLatin1Char('|'))
               .toStdString();
}

namespace {

QString LabelOf(QWidget* field) {
    // The field's direct parent layout must itself be the QFormLayout; otherwise an empty string
    // comes back.
    auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
    auto* label = form ? qobject_cast<QLabel*>(form->labelForField(field)) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

TEST(RsyncSettingsValues, AcceptNeedsAllFourAccountFieldsAndSpacesCount) {
    TRsyncSettingsValues full;
    full.RsyncServer = QStringLiteral("s");
    full.RsyncModule = QStringLiteral("m");
    full.RsyncUserName = QStringLiteral("u");
    full.RsyncPassword = QStringLiteral("p");
    EXPECT_TRUE(full.AccountComplete());
    // Each of the four account fields in turn is emptied, which breaks completeness, then set to
    // one space, which restores it: any non-empty text counts.
    for (QString TRsyncSettingsValues::*field :
         {&TRsyncSettingsValues::RsyncServer, &TRsyncSettingsValues::RsyncModule,
          &TRsyncSettingsValues::RsyncUserName, &TRsyncSettingsValues::RsyncPassword}) {
        TRsyncSettingsValues v = full;
        v.*field = QString();
        EXPECT_FALSE(v.AccountComplete());
        v.*field = QStringLiteral(" ");
        EXPECT_TRUE(v.AccountComplete());
    }
    // The options play no part.
    TRsyncSettingsValues noOptions = full;
    noOptions.RsyncBaseParameters.clear();
    noOptions.RsyncExtraParameters.clear();
    EXPECT_TRUE(noOptions.AccountComplete());
}

TEST(RsyncSettingsValues, StoreWritesEveryValueAsTypedInTheSettingsOrder) {
    // The recorder offers the same setter names as TSettings, so Store writes into it and the test
    // sees both the order and the exact values of the calls.
    struct TRecorder {
        QStringList Writes;
        void SetRsyncServer(const QString& v) { Writes << "RsyncServer=" + v; }
        void SetRsyncModule(const QString& v) { Writes << "RsyncModule=" + v; }
        void SetRsyncUserName(const QString& v) { Writes << "RsyncUserName=" + v; }
        void SetRsyncPassword(const QString& v) { Writes << "RsyncPassword=" + v; }
        // QString::arg receives the bool as an int, so true is written as 1 and false as 0.
        void SetIcaclsPermissions(bool v) { Writes << QStringLiteral("IcaclsPermissions=%1").arg(v); }
        void SetRsyncBaseParameters(const QString& v) { Writes << "RsyncBaseParameters=" + v; }
        void SetRsyncVerdinaParameters(const QString& v) { Writes << "RsyncVerdinaParameters=" + v; }
        void SetRsyncExtraParameters(const QString& v) { Writes << "RsyncExtraParameters=" + v; }
        void SetOfflineMode(bool v) { Writes << QStringLiteral("OfflineMode=%1").arg(v); }
    } recorder;
    // Values with surrounding spaces and a non-ASCII letter check that Store passes text on
    // untrimmed.
    const TRsyncSettingsValues v{QStringLiteral(" server "),
                                 QStringLiteral("modul"),
                                 QStringLiteral("ž"),
                                 QStringLiteral(" a b "),
                                 true,
                                 QStringLiteral("-rt"),
                                 QStringLiteral("-a"),
                                 QStringLiteral("--acls"),
                                 false};
    v.Store(recorder);
    EXPECT_EQ(recorder.Writes,
              (QStringList{"RsyncServer= server ", "RsyncModule=modul", "RsyncUserName=ž",
                           "RsyncPassword= a b ", "IcaclsPermissions=1", "RsyncBaseParameters=-rt",
                           "RsyncVerdinaParameters=-a", "RsyncExtraParameters=--acls", "OfflineMode=0"}));
}

TEST_F(RsyncSettingsDialog, ShowsTheAccountOnTheFirstTabAndKeepsTheOptionsHidden) {
    auto settings = CustomSettings();
    QPointer<TfmRsyncSettings> form = Open(*settings);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Rsync parametri"));
    // There are two tabs with the account first, and the dialog opens on that tab.
    ASSERT_EQ(form->Tabs()->count(), 2);
    EXPECT_EQ(form->Tabs()->tabText(0), QStringLiteral("Osnovno"));
    EXPECT_EQ(form->Tabs()->tabText(1), QStringLiteral("Opcije"));
    EXPECT_EQ(form->Tabs()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), form->edRsyncServer()); // typing can start at once

    const std::pair<QLineEdit*, const char*> account[] = {{form->edRsyncServer(), "Server"},
                                                          {form->edRsyncModule(), "Modul"},
                                                          {form->edRsyncUsername(), "Korisnik"},
                                                          {form->edRsyncPassword(), "Zaporka"}};
    for (const auto& [edit, label] : account) {
        EXPECT_EQ(LabelOf(edit), QString::fromUtf8(label));
        EXPECT_TRUE(edit->isVisible()) << label;
    }
    EXPECT_EQ(form->edRsyncServer()->text(), QStringLiteral("azuriranje.example"));
    EXPECT_EQ(form->edRsyncModule()->text(), QStringLiteral("verdina"));
    // The non-ASCII user name comes back from the file unchanged.
    EXPECT_EQ(form->edRsyncUsername()->text(), QStringLiteral("čuvar"));
    EXPECT_EQ(form->edRsyncPassword()->text(), QStringLiteral("tajna"));
    EXPECT_EQ(form->edRsyncPassword()->echoMode(), QLineEdit::Password);
    // Only the password is masked.
    EXPECT_EQ(form->edRsyncServer()->echoMode(), QLineEdit::Normal);

    EXPECT_EQ(form->cbIcaclsPermissions()->text(), QStringLiteral("Resetiraj dozvole"));
    EXPECT_EQ(form->cbIcaclsPermissions()->toolTip(),
              QStringLiteral("Resetiraj dozvole korištenjem 'icacls.exe /reset'"));
    EXPECT_EQ(form->lcgRsyncParameters()->title(), QStringLiteral("RSYNC parametri"));
    EXPECT_EQ(LabelOf(form->edRsyncBaseParameters()), QStringLiteral("Za launcher"));
    EXPECT_EQ(LabelOf(form->edRsyncVerdinaParameters()), QStringLiteral("Za aplikacije"));
    EXPECT_EQ(LabelOf(form->edRsyncExtraParameters()), QStringLiteral("Dodatni"));
    EXPECT_EQ(form->edRsyncExtraParameters()->toolTip(), QStringLiteral("Dodatni parametri za 'rsync.exe'"));
    EXPECT_TRUE(form->edRsyncExtraParameters()->isEditable());
    QStringList presets;
    for (int i = 0; i < form->edRsyncExtraParameters()->count(); ++i)
        presets << form->edRsyncExtraParameters()->itemText(i);
    // The extra-parameters combo is editable, so any text is allowed besides these three presets.
    EXPECT_EQ(presets, (QStringList{"--no-p --no-g --chmod=ugo=rwX", "--perms --chmod=ugo=rwX", "--acls"}));
    EXPECT_EQ(form->cbOfflineMode()->text(), QStringLiteral("Isključi ažuriranje"));
    EXPECT_EQ(form->cbOfflineMode()->toolTip(),
              QStringLiteral("Isključi automatsko ažuriranje pri pokretanju aplikacije"));

    // Switching to the options tab shows none of its controls.
    form->Tabs()->setCurrentIndex(1);
    // isHidden checks each control's own hidden flag, not merely that its tab is off-screen.
    for (QWidget* hidden : {static_cast<QWidget*>(form->cbIcaclsPermissions()),
                            static_cast<QWidget*>(form->edRsyncBaseParameters()),
                            static_cast<QWidget*>(form->edRsyncVerdinaParameters()),
                            static_cast<QWidget*>(form->edRsyncExtraParameters()),
                            static_cast<QWidget*>(form->cbOfflineMode())}) {
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    }
    // ... but they hold the stored values.
    EXPECT_EQ(form->Values(), Snapshot(*settings));
    form->Tabs()->setCurrentIndex(0);

    EXPECT_EQ(form->btOK()->text(), QStringLiteral("Prihvati"));
    // The accept action carries the same text as the button; the next test checks that both are
    // disabled together.
    EXPECT_EQ(form->aiOK()->text(), QStringLiteral("Prihvati"));
    EXPECT_TRUE(form->btOK()->isDefault());
    EXPECT_EQ(form->btCancel()->text(), QStringLiteral("Odustani"));
    EXPECT_GE(form->edRsyncServer()->width(), 457);
    GuiTest::ExpectNothingClipped(form);
    form->close();
}

TEST_F(RsyncSettingsDialog, PrihvatiStaysDisabledUntilEveryAccountFieldHoldsText) {
    using Setter = void (TSettings::*)(const QString&);
    using Field = QString TRsyncSettingsValues::*;
    // Each row names a field, the TSettings setter that empties it, the dialog accessor for its
    // edit, and the matching TRsyncSettingsValues member for the expected result.
    const std::tuple<const char*, Setter, std::function<QLineEdit*(TfmRsyncSettings*)>, Field> fields[] = {
        {"server", &TSettings::SetRsyncServer, &TfmRsyncSettings::edRsyncServer,
         &TRsyncSettingsValues::RsyncServer},
        {"module", &TSettings::SetRsyncModule, &TfmRsyncSettings::edRsyncModule,
         &TRsyncSettingsValues::RsyncModule},
        {"user", &TSettings::SetRsyncUserName, &TfmRsyncSettings::edRsyncUsername,
         &TRsyncSettingsValues::RsyncUserName},
        {"password", &TSettings::SetRsyncPassword, &TfmRsyncSettings::edRsyncPassword,
         &TRsyncSettingsValues::RsyncPassword},
    };
    for (const auto& [name, clear, edit, member] : fields) {
        SCOPED_TRACE(name);
        auto settings = CustomSettings();
        ((*settings).*clear)(QString());
        const TRsyncSettingsValues before = Snapshot(*settings);

        QPointer<TfmRsyncSettings> form = Open(*settings);
        QLineEdit* field = edit(form);
        // Both the button and the aiOK action start disabled while a field is empty.
        EXPECT_FALSE(form->btOK()->isEnabled());
        EXPECT_FALSE(form->aiOK()->isEnabled());
        field->setFocus();
        // Neither Return nor a click on the disabled button may accept; the dialog must stay shown
        // and the settings unchanged.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::mouseClick(form->btOK(), Qt::LeftButton);
        ASSERT_FALSE(form.isNull());
        EXPECT_TRUE(form->isVisible()) << "a disabled Prihvati accepted the dialog";
        EXPECT_EQ(Snapshot(*settings), before);

        // One space completes the account and enables the button; Backspace empties the field and
        // disables it again.
        QTest::keyClick(field, Qt::Key_Space);
        EXPECT_TRUE(form->btOK()->isEnabled());
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_FALSE(form->btOK()->isEnabled());
        QTest::keyClick(field, Qt::Key_Space);
        // Return now accepts, and the only stored change is this field becoming a single space,
        // for example a server of " " with module, user and password as before.
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_FALSE(form.isNull());
        EXPECT_EQ(form->result(), QDialog::Accepted);
        TRsyncSettingsValues expected = before;
        expected.*member = QStringLiteral(" ");
        EXPECT_EQ(Snapshot(*settings), expected);
        GuiTest::FlushDeletes();
        EXPECT_TRUE(form.isNull());
    }
}

TEST_F(RsyncSettingsDialog, CancelEscapeOrClosingStoresNothing) {
    const std::pair<const char*, std::function<void(TfmRsyncSettings*)>> ways[] = {
        {"Odustani", [](TfmRsyncSettings* f) { QTest::mouseClick(f->btCancel(), Qt::LeftButton); }},
        {"Escape", [](TfmRsyncSettings* f) { QTest::keyClick(f->edRsyncModule(), Qt::Key_Escape); }},
        {"close", [](TfmRsyncSettings* f) { f->close(); }},
    };
    for (const auto& [how, cancel] : ways) {
        SCOPED_TRACE(how);
        auto settings = CustomSettings();
        const TRsyncSettingsValues before = Snapshot(*settings);
        QPointer<TfmRsyncSettings> form = Open(*settings);
        // Typing appends drugi to the server and replaces the module, so two fields differ from
        // storage when the dialog is cancelled.
        GuiTest::TypeText(form->edRsyncServer(), QStringLiteral("drugi"));
        form->edRsyncModule()->clear();
        GuiTest::TypeText(form->edRsyncModule(), QStringLiteral("novi"));
        cancel(form);
        ASSERT_FALSE(form.isNull());
        // The dialog still exists right after cancelling, with the result Rejected, until
        // FlushDeletes runs.
        EXPECT_EQ(form->result(), QDialog::Rejected);
        GuiTest::FlushDeletes();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(Snapshot(*settings), before);
        // Cancelling must leave both modified flags false, not just keep the values equal.
        EXPECT_FALSE(settings->AppSettingsModified());
        EXPECT_FALSE(settings->UserSettingsModified());
    }
}

TEST_F(RsyncSettingsDialog, AcceptingKeepsTheHiddenValuesAndStoresTheTypedPassword) {
    auto settings = CustomSettings();
    TRsyncSettingsValues expected = Snapshot(*settings);
    QPointer<TfmRsyncSettings> form = Open(*settings);
    form->edRsyncPassword()->clear();
    GuiTest::TypeText(form->edRsyncPassword(), QStringLiteral(" nova zaporka "));
    // displayText shows mask characters for a password edit, so the typed words must not appear in
    // it.
    EXPECT_FALSE(form->edRsyncPassword()->displayText().contains(QLatin1String("nova")));
    QTest::mouseClick(form->btOK(), Qt::LeftButton);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
    expected.RsyncPassword = QStringLiteral(" nova zaporka ");
    EXPECT_EQ(Snapshot(*settings), expected);
    // Custom parameter sets written back unchanged raise nothing; the password is new.
    EXPECT_TRUE(settings->AppSettingsModified());
    EXPECT_FALSE(settings->UserSettingsModified());

    // Accepting again without edits changes and marks nothing.
    settings.reset();
    // The settings object is released and the same files are read into a new one. It must hold the
    // accepted values, password included, and start unmodified.
    auto unchanged = NewSettings();
    ASSERT_FALSE(unchanged->AppSettingsModified());
    const TRsyncSettingsValues stored = Snapshot(*unchanged);
    EXPECT_EQ(stored, expected);
    form = Open(*unchanged);
    // Return in any field accepts; with every value as stored, no flag is raised.
    QTest::keyClick(form->edRsyncServer(), Qt::Key_Return);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(Snapshot(*unchanged), stored);
    EXPECT_FALSE(unchanged->AppSettingsModified());
    EXPECT_FALSE(unchanged->UserSettingsModified());
}

TEST_F(RsyncSettingsDialog, AcceptingWithTheDefaultParameterSetsMarksTheInstallationSettings) {
    {
        // No parameter sets are stored here, so reading them yields the default sets of TSettings.
        auto s = NewSettings();
        s->SetRsyncModule(QStringLiteral("verdina"));
        s->SetRsyncUserName(QStringLiteral("korisnik"));
        s->SetRsyncPassword(QStringLiteral("zaporka"));
    }
    auto settings = NewSettings();
    ASSERT_FALSE(settings->AppSettingsModified());
    const TRsyncSettingsValues before = Snapshot(*settings);
    // Even before the dialog opens, the values read already equal the two default constants.
    EXPECT_EQ(before.RsyncBaseParameters, TSettings::LauncherDefaultParameters);
    EXPECT_EQ(before.RsyncVerdinaParameters, TSettings::ApplicationsDefaultParameters);

    QPointer<TfmRsyncSettings> form = Open(*settings);
    EXPECT_EQ(form->edRsyncBaseParameters()->text(), TSettings::LauncherDefaultParameters);
    EXPECT_EQ(form->edRsyncVerdinaParameters()->text(), TSettings::ApplicationsDefaultParameters);
    // Enter on the keypad, sent with KeypadModifier, accepts just as Return does.
    QTest::keyClick(form->edRsyncServer(), Qt::Key_Enter, Qt::KeypadModifier);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(Snapshot(*settings), before);
    // The values equal what was read, yet AppSettingsModified becomes true, unlike with the custom
    // sets in the earlier accept test.
    EXPECT_TRUE(settings->AppSettingsModified());
    EXPECT_FALSE(settings->UserSettingsModified());
}

TEST_F(RsyncSettingsDialog, ShownModallyItReturnsTheResultAndFreesItself) {
    auto settings = CustomSettings();
    QPointer<TfmRsyncSettings> form = new TfmRsyncSettings(*settings);
    // Runs inside exec's event loop once it starts; selectAll makes the typed text replace the
    // stored module.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), form.data());
        form->edRsyncModule()->selectAll();
        GuiTest::TypeText(form->edRsyncModule(), QStringLiteral("drugi modul"));
        QTest::keyClick(form->edRsyncModule(), Qt::Key_Return);
    });
    EXPECT_EQ(form->exec(), QDialog::Accepted);
    // After exec the dialog is already deleted and the new module is in the settings.
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(settings->RsyncModule(), QStringLiteral("drugi modul"));
}

TEST_F(RsyncSettingsDialog, PicturesInALightAndADarkSkin) {
    auto settings = CustomSettings();
    // Saves rsync-light and rsync-dark, one picture per skin as IsDark reports; the default skin
    // is restored afterwards.
    for (const char* skin : {"DevExpressStyle", "DarkSide"}) {
        Skins::Apply(QString::fromUtf8(skin));
        QPointer<TfmRsyncSettings> form = Open(*settings);
        GuiTest::ExpectSkinPicture(form, QStringLiteral("rsync"), Skins::IsDark(QString::fromUtf8(skin)));
        form->close();
    }
    Skins::Apply(Skins::DefaultName());

    // A large font size still fits.
    const QFont original = QApplication::font();
    // At font size 18 every child must still fit; the original application font is restored
    // afterwards.
    Skins::ApplyFontSize(18);
    {
        QPointer<TfmRsyncSettings> form = Open(*settings);
        GuiTest::ExpectNothingClipped(form);
        GuiTest::SavePicture(form, QStringLiteral("rsync-large-font"));
        form->close();
    }
    QApplication::setFont(original);
    GuiTest::FlushDeletes();
}

TEST_F(RsyncSettingsDialog, ForAnInstallationTheUserMayNotChangeItSaysSoAndTheAccountIsReadOnly) {
    {
        // With a writable file the notice label is hidden and the account fields are editable.
        auto writable = CustomSettings();
        QPointer<TfmRsyncSettings> form = Open(*writable);
        EXPECT_FALSE(form->lbReadOnly()->isVisible());
        EXPECT_FALSE(form->edRsyncServer()->isReadOnly());
        form->close();
    }
    // The installation's file, not this user's to write (its write bits are gone, which counts for root too).
    ASSERT_TRUE(
        QFile::setPermissions(Dir.File(QStringLiteral("settings.xml")), QFile::ReadOwner | QFile::ReadOther));
    // The new TSettings is read only after the permission change.
    auto settings = NewSettings();
    const TRsyncSettingsValues before = Snapshot(*settings);
    QPointer<TfmRsyncSettings> form = Open(*settings);
    EXPECT_TRUE(form->lbReadOnly()->isVisible());
    EXPECT_EQ(form->lbReadOnly()->text(),
              QStringLiteral("Ove postavke vrijede za sve korisnike ovog računala i može ih mijenjati samo "
                             "administrator."));
    for (QLineEdit* edit :
         {form->edRsyncServer(), form->edRsyncModule(), form->edRsyncUsername(), form->edRsyncPassword()})
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
    // Text typed into the read-only edit is ignored.
    QTest::keyClicks(form->edRsyncServer(), QStringLiteral("x"));
    EXPECT_EQ(form->edRsyncServer()->text(), before.RsyncServer);
    GuiTest::ExpectNothingClipped(form);
    GuiTest::SavePicture(form, QStringLiteral("rsync-read-only"));
    // Clicking OK must still leave the stored values and the installation flag untouched.
    form->btOK()->click();
    EXPECT_EQ(Snapshot(*settings), before);
    EXPECT_FALSE(settings->AppSettingsModified());
}
