/*
 * Google Test cases that drive the launcher's main window, TfmMain2, through ShellFixture. Each
 * test writes the settings and catalogue files and scripts the fake services' answers (OnLogin,
 * OnRsyncParameters, BeforeSettings, OnGetPostavke). It then calls Start and checks the recorded
 * service Calls, the reported Errors and Messages, the company list, the navigation bar's groups
 * and the window title, whose form is "company (user)". Files and handlers must be set before
 * Start, and Shutdown must end one run before a second Start in the same fixture. Tests with
 * several cases build a fresh ShellFixture for each case so that files and recorded calls do not
 * carry over.
 */
#include "ActionList.h"
#include "CommandImages.h"
#include "MainCaption.h"
#include "MinisignTool.h"
#include "NavBar.h"
#include "Ribbon.h"
#include "ShellFixture.h"
#include "dmuMain.h"
#include "frmConsole.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Reads the caption of each top-level row of the bar's model; the link {i} names group i, and an
// empty bar gives an empty list.
QStringList GroupCaptions(const TfmMain2& w) {
    QStringList captions;
    for (int i = 0; i < w.MainNavBar()->model()->rowCount(); ++i)
        captions << w.MainNavBar()->IndexOf({i}).data().toString();
    return captions;
}

// Item texts of the company combo box in display order, so they can be compared with the
// catalogue's companies.
QStringList CompanyEntries(const TfmMain2& w) {
    QStringList entries;
    for (int i = 0; i < w.edCompany()->count(); ++i)
        entries << w.edCompany()->itemText(i);
    return entries;
}

// Joins the gtest base with ShellFixture so that test bodies reach WriteSettings, Start, Services
// and Errors directly.
class MainWindow : public ::testing::Test, public ShellFixture {};

// True once the process has ended: gone, or a zombie nobody will wait for.
bool Ended(const QString& pid) {
    QFile stat("/proc/" + pid + "/stat");
    // A stat file that cannot be opened means the process no longer exists.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which sits in parentheses and may itself contain
    // ')', so the search starts from the last one; +2 skips ") ". For "123 (sleep) Z 1 ...", the
    // last ')' is at 10, so the letter at 12 is 'Z'.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

// The login handler's company, "Beta d.d.", becomes the combo selection and the first part of the
// title, and its groups fill the bar.
TEST_F(MainWindow, NormalStartRefreshesReadsLogsInAndFillsTheBar) {
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Beta d.d.", "ana", "tajna");
    TfmMain2& w = Start();

    EXPECT_FALSE(w.TerminateRequested());
    EXPECT_EQ(Services.Calls, QStringList({"CreateSettings", "CreateCatalogue", "GetPostavke", "Login"}));
    EXPECT_EQ(CompanyEntries(w), QStringList({"Alfa d.o.o.", "Beta d.d.", "Gama"}));
    EXPECT_EQ(w.edCompany()->currentText(), "Beta d.d.");
    EXPECT_EQ(GroupCaptions(w), QStringList({"Skladište", "Prodaja"}));
    EXPECT_EQ(w.windowTitle(), "Beta d.d. (ana)");
    EXPECT_EQ(ApplicationTitle(), "Beta d.d. (ana)");
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty() ||
                QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName())
        << "a display name would be appended to the title of every dialog";
    EXPECT_TRUE(w.aiLogin()->isEnabled());
    EXPECT_TRUE(Errors.isEmpty());
}

// An <sso/> element in the catalogue bypasses the login. The company stored in the settings is
// selected instead, and the title shows "(SSO)" in place of a user.
TEST_F(MainWindow, SsoCatalogueSkipsTheLoginSelectsTheStoredCompanyAndKeepsLoginDisabled) {
    WriteSettings(true, false, "Alfa d.o.o.", "marko");
    WriteCatalogue(QByteArray(kTwoCompanies).replace("<postavke>", "<postavke><sso/>"));
    Services.OnLogin = LoginAs("Beta d.d.", "x");
    TfmMain2& w = Start();

    EXPECT_FALSE(w.TerminateRequested());
    EXPECT_FALSE(Services.Calls.contains("Login"));
    EXPECT_EQ(w.edCompany()->currentText(), "Alfa d.o.o.");
    EXPECT_EQ(GroupCaptions(w), QStringList({"Financije", "Prazna"}));
    EXPECT_EQ(w.windowTitle(), "Alfa d.o.o. (SSO)");
    EXPECT_FALSE(w.aiLogin()->isEnabled());
    // Triggering the disabled action and asking the action list to execute it must both fail to
    // reach the Login service.
    w.aiLogin()->trigger();
    EXPECT_FALSE(w.alMain2()->Execute(w.aiLogin()));
    EXPECT_FALSE(Services.Calls.contains("Login"));
}

// With no dialog handler scripted, the fake dialog is declined. An incomplete account stops at the
// parameters dialog before the catalogue is fetched, and a complete one stops at the login.
TEST_F(MainWindow, DeclinedDialogAtStartEndsTheProgramWithoutAMessage) {
    struct Case {
        const char* name;
        bool completeAccount;
        QStringList calls;
    } cases[] = {
        // offline mode does not spare the parameters dialog
        {"parameters", false, {"CreateSettings", "CreateCatalogue", "RsyncParameters"}},
        {"login", true, {"CreateSettings", "CreateCatalogue", "GetPostavke", "Login"}},
    };
    // A separate fixture per case keeps the recorded calls and the written files of one case out
    // of the next.
    for (const Case& c : cases) {
        ShellFixture run;
        run.WriteSettings(c.completeAccount, /*offline=*/true);
        run.WriteCatalogue(kTwoCompanies);
        TfmMain2& w = run.Start();
        EXPECT_TRUE(w.TerminateRequested()) << c.name;
        EXPECT_EQ(run.Services.Calls, c.calls) << c.name;
        EXPECT_TRUE(run.Errors.isEmpty()) << c.name;
    }
}

TEST_F(MainWindow, AcceptedParametersDialogLetsTheStartGoOn) {
    WriteSettings(false);
    WriteCatalogue(kTwoCompanies);
    // Accepting the dialog with a module filled in completes the account, so the start goes on to
    // fetch the catalogue and log in.
    Services.OnRsyncParameters = [](TSettings& s) {
        s.SetRsyncModule("m");
        return true;
    };
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = Start();
    EXPECT_FALSE(w.TerminateRequested());
    EXPECT_EQ(Services.Calls,
              QStringList({"CreateSettings", "CreateCatalogue", "RsyncParameters", "GetPostavke", "Login"}));
    EXPECT_EQ(w.windowTitle(), "Alfa d.o.o. (ana)");
}

// A catalogue that cannot be parsed yields exactly one error and no selected company. Only
// Ctrl+Shift with nothing else held (no Alt, no mouse button) keeps the window open.
TEST_F(MainWindow, StartErrorIsShownAndOnlyExactlyCtrlShiftKeepsTheWindow) {
    struct Case {
        const char* name;
        Platform::KeyboardState keys;
        bool keepsRunning;
    } cases[] = {
        {"none", {}, false},
        {"ctrl+shift", {.Shift = true, .Ctrl = true}, true},
        {"ctrl+shift+alt", {.Shift = true, .Ctrl = true, .Alt = true}, false},
        {"ctrl+shift+left button", {.Shift = true, .Ctrl = true, .LeftButton = true}, false},
        {"ctrl only", {.Ctrl = true}, false},
    };
    for (const Case& c : cases) {
        ShellFixture run;
        run.WriteSettings(true);
        // The closing tag does not match its opening tag, so reading the catalogue fails before
        // any login.
        run.WriteCatalogue("<postavke><company><firma>Alfa</firma></compa></postavke>");
        run.Services.OnLogin = LoginAs("Alfa", "ana");
        run.HoldKeys(c.keys);
        TfmMain2& w = run.Start();
        EXPECT_EQ(w.TerminateRequested(), !c.keepsRunning) << c.name;
        EXPECT_EQ(run.Errors.size(), 1) << c.name;
        EXPECT_FALSE(run.Services.Calls.contains("Login")) << c.name;
        EXPECT_EQ(w.edCompany()->currentIndex(), -1) << c.name;
    }
}

// Settings creation throws here. With Ctrl+Shift held the window stays, but login and rsync
// parameters are disabled. Changing the font size or skin and refilling the bar must then raise no
// further error.
TEST_F(MainWindow, SettingsThatCannotBeCreatedLeaveAWindowThatDoesNotRelyOnThem) {
    Services.BeforeSettings = [] { throw EFileError("settings.xml nije ispravan"); };
    HoldKeys({.Shift = true, .Ctrl = true});
    TfmMain2& w = Start();
    RunIdle();

    EXPECT_FALSE(w.TerminateRequested());
    EXPECT_EQ(Errors, QStringList{"settings.xml nije ispravan"});
    EXPECT_EQ(w.windowTitle(), "Launcher");
    EXPECT_FALSE(w.aiLogin()->isEnabled());
    EXPECT_FALSE(w.aiRsyncParameters()->isEnabled());
    w.edFontSize()->setCurrentText("11");
    w.gaSkingallery()->Choose("Blue");
    w.FillNavBar();
    // The company name is empty and nobody is logged in, hence the leading space.
    EXPECT_EQ(w.windowTitle(), " (bez prijave)");
    EXPECT_EQ(w.MainNavBar()->model()->rowCount(), 0);
    EXPECT_EQ(Errors.size(), 1);
}

TEST_F(MainWindow, EmptyOrMissingCatalogueStillAsksForTheLoginAndLeavesTheBarEmpty) {
    // Covers both a catalogue file that is absent and one that is empty; either way the login is
    // still asked and no company is listed.
    for (const bool missing : {true, false}) {
        ShellFixture run;
        run.WriteSettings(true);
        if (!missing)
            run.WriteCatalogue("");
        run.Services.OnLogin = LoginAs("", "ana");
        TfmMain2& w = run.Start();
        EXPECT_FALSE(w.TerminateRequested()) << missing;
        EXPECT_TRUE(run.Services.Calls.contains("Login")) << missing;
        EXPECT_EQ(w.edCompany()->count(), 0) << missing;
        EXPECT_EQ(w.MainNavBar()->model()->rowCount(), 0) << missing;
        EXPECT_EQ(w.windowTitle(), " (ana)") << missing;
        EXPECT_TRUE(run.Errors.isEmpty()) << missing;
    }
}

// No catalogue is written, so the window shows its notice. Each retry fetches the catalogue again;
// once the fetch produces a file, the notice hides and the stored company is selected.
TEST_F(MainWindow, WithoutAnyCatalogueTheEmptyWindowSaysSoAndTryingAgainFetchesIt) {
    WriteSettings(true, false, "Beta d.d.");
    Services.OnLogin = LoginAs("", "ana");
    TfmMain2& w = Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.CatalogueNotice()->isVisible());
    SavePicture(&w, "no-catalogue");

    // The server still cannot be reached: the notice stays.
    QTest::mouseClick(w.btRetryCatalogue(), Qt::LeftButton);
    EXPECT_EQ(Services.Calls.count("GetPostavke"), 2);
    EXPECT_TRUE(w.CatalogueNotice()->isVisible());

    // The next fetch writes the catalogue into this fixture's directory, which is what the retry
    // then reads.
    Services.OnGetPostavke = [this] { WriteCatalogue(kTwoCompanies); };
    QTest::mouseClick(w.btRetryCatalogue(), Qt::LeftButton);
    EXPECT_FALSE(w.CatalogueNotice()->isVisible());
    EXPECT_EQ(CompanyEntries(w), QStringList({"Alfa d.o.o.", "Beta d.d.", "Gama"}));
    EXPECT_EQ(w.edCompany()->currentText(), "Beta d.d."); // the stored company, as at start-up
    EXPECT_EQ(GroupCaptions(w), QStringList({"Skladište", "Prodaja"}));
    EXPECT_TRUE(Errors.isEmpty());

    // A catalogue that is there but lists nothing is no missing catalogue.
    ShellFixture empty;
    empty.WriteSettings(true);
    empty.WriteCatalogue("<postavke/>");
    empty.Services.OnLogin = LoginAs("", "ana");
    EXPECT_TRUE(empty.Start().CatalogueNotice()->isHidden());
}

// With signing on, the public key is copied into the launcher's install directory. An unsigned
// catalogue is refused with a message (not an error) and the window stays open. After the
// catalogue is signed, a second start reads all three companies.
TEST_F(MainWindow, WithSigningOnTheStartReadsTheCatalogueOnlyWhenItsSignatureHolds) {
    WriteSettings(true, true);
    WriteCatalogue(kTwoCompanies);
    const MinisignKey key(Dir.File("izdavac"), "kljuc");
    Services.LauncherDir = Dir.File("install");
    ASSERT_TRUE(QFile::copy(key.PublicFile(), Dir.File("install/postavke.pub")));
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& refused = Start();
    EXPECT_TRUE(CompanyEntries(refused).isEmpty());
    ASSERT_EQ(Services.Messages.size(), 1);
    EXPECT_TRUE(Services.Messages[0].contains("nema potpis")) << Services.Messages[0].toStdString();
    EXPECT_FALSE(refused.TerminateRequested());
    EXPECT_TRUE(Errors.isEmpty());

    // The first window is ended before the second start, and the old message is cleared so that
    // only the new run's messages are checked.
    Shutdown();
    Services.Messages.clear();
    key.Sign(Dir.File("install/postavke.xml"), "version=1");
    TfmMain2& read = Start();
    EXPECT_EQ(CompanyEntries(read), QStringList({"Alfa d.o.o.", "Beta d.d.", "Gama"}));
    EXPECT_TRUE(Services.Messages.isEmpty());
}

// Choosing "Alfa d.o.o." shows Financije with two applications and Prazna with none, so the
// dictionary holds two. No new login happens and the password from the first login is kept.
TEST_F(MainWindow, ChoosingACompanyRebuildsBarAndCaptionWithoutALogin) {
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Beta d.d.", "ana", "tajna");
    TfmMain2& w = Start();

    w.edCompany()->setCurrentIndex(0);
    EXPECT_EQ(dmMain->CompanyName(), "Alfa d.o.o.");
    EXPECT_EQ(GroupCaptions(w), QStringList({"Financije", "Prazna"}));
    EXPECT_EQ(w.MainNavBar()->model()->rowCount(w.MainNavBar()->IndexOf({0})), 2);
    EXPECT_EQ(w.MainNavBar()->model()->rowCount(w.MainNavBar()->IndexOf({1})), 0);
    EXPECT_EQ(w.ApplicationDictionary()->size(), 2u);
    EXPECT_EQ(w.windowTitle(), "Alfa d.o.o. (ana)");
    EXPECT_EQ(Services.Calls.count("Login"), 1);
    EXPECT_EQ(dmMain->Pass(), "tajna");

    w.edCompany()->setCurrentIndex(2); // a company without groups
    EXPECT_EQ(w.MainNavBar()->model()->rowCount(), 0);
    EXPECT_TRUE(w.ApplicationDictionary()->empty());
    EXPECT_EQ(w.windowTitle(), "Gama (ana)");

    // Index -1 clears the selection, which leaves the selected company null, the bar empty and an
    // empty company name in the title.
    w.edCompany()->setCurrentIndex(-1); // selection cleared
    EXPECT_EQ(dmMain->SelectedCompany(), nullptr);
    EXPECT_EQ(w.MainNavBar()->model()->rowCount(), 0);
    EXPECT_EQ(w.windowTitle(), " (ana)");
}

TEST_F(MainWindow, LoggingInAgainWithTheSameCompanyChangesOnlyTheCaption) {
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Beta d.d.", "ana");
    TfmMain2& w = Start();
    // A rebuilt bar would come back with its groups open.
    w.MainNavBar()->SetGroupOpen(0, false);

    // A company name that differs only in letter case counts as the same company. The title keeps
    // the catalogue's spelling and group 0 stays closed, which shows that the bar was not rebuilt.
    Services.OnLogin = LoginAs("beta d.d.", "");
    w.aiLogin()->trigger();
    EXPECT_EQ(w.windowTitle(), "Beta d.d. (bez prijave)");
    EXPECT_FALSE(w.MainNavBar()->IsGroupOpen(0));

    Services.OnLogin = nullptr; // cancelled from the button: nothing changes, no message
    w.aiLogin()->trigger();
    // Three logins so far: the start, the second login and the cancelled one.
    EXPECT_EQ(Services.Calls.count("Login"), 3);
    EXPECT_EQ(w.windowTitle(), "Beta d.d. (bez prijave)");
    EXPECT_EQ(dmMain->CompanyName(), "Beta d.d.");
    EXPECT_TRUE(Errors.isEmpty());

    Services.OnLogin = LoginAs("Alfa d.o.o.", "ivo");
    w.aiLogin()->trigger();
    EXPECT_EQ(w.edCompany()->currentText(), "Alfa d.o.o.");
    EXPECT_EQ(GroupCaptions(w), QStringList({"Financije", "Prazna"}));
    EXPECT_EQ(w.windowTitle(), "Alfa d.o.o. (ivo)");
}

// The company changed after login and the user name must be stored at shutdown, but the password
// must appear in neither the user file nor the application file.
TEST_F(MainWindow, CompanyAndUserSurviveToTheNextRunAndThePasswordNever) {
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Beta d.d.", "ana", "lozinka-123");
    Start();
    Window->edCompany()->setCurrentIndex(0);
    Shutdown();

    for (const QString& file : {Services.Locations.UserFile, Services.Locations.AppFile})
        EXPECT_FALSE(TestDir::Read(file).contains("lozinka-123")) << file.toStdString();

    // The "?" start value makes the empty-password check fail if the handler never runs.
    QString seenCompany, seenUser, seenPass = "?";
    Services.OnLogin = [&](TdmMain& main) {
        seenCompany = main.CompanyName();
        seenUser = main.User();
        seenPass = main.Pass();
        return true;
    };
    TfmMain2& w = Start();
    EXPECT_EQ(seenCompany, "Alfa d.o.o.");
    EXPECT_EQ(seenUser, "ana");
    EXPECT_EQ(seenPass, "");
    EXPECT_EQ(w.windowTitle(), "Alfa d.o.o. (ana)");
}

TEST_F(MainWindow, OfflineIndicatorFollowsTheSettingWhenIdle) {
    WriteSettings(true, /*offline=*/true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = Start();
    // The offline indicator updates only when the event loop is idle, so RunIdle follows each
    // settings change.
    RunIdle();
    EXPECT_EQ(w.aiOfflineMode()->text(), "Ažuriranje isključeno");
    EXPECT_EQ(w.aiOfflineMode()->toolTip(), "Programi se ne ažuriraju prilikom pokretanja.");
    // Icons are compared by rendering both at the small command size, since QIcon offers no value
    // comparison.
    auto picture = [](const QIcon& icon) { return icon.pixmap(CommandImages::SmallSize).toImage(); };
    EXPECT_EQ(picture(w.aiOfflineMode()->icon()), picture(CommandImages::Icon(CommandImages::UpdatingOff)));

    Settings->SetOfflineMode(false);
    RunIdle();
    EXPECT_EQ(w.aiOfflineMode()->text(), "Ažuriranje uključeno");
    EXPECT_EQ(w.aiOfflineMode()->toolTip(), "Programi se automatski ažuriraju prilikom pokretanja.");
    EXPECT_EQ(picture(w.aiOfflineMode()->icon()), picture(CommandImages::Icon(CommandImages::UpdatingOn)));
    // Triggering the indicator must not toggle the setting.
    w.aiOfflineMode()->trigger(); // does nothing
    EXPECT_FALSE(Settings->OfflineMode());
}

TEST_F(MainWindow, CompanyListKeepsItsSizeWhateverTheNames) {
    // A name of 120 W's is far wider than the box's size hint allows.
    const QString longName = QString(120, QLatin1Char('W')) + QStringLiteral(" d.o.o.");
    WriteSettings(true);
    WriteCatalogue(QByteArray(kTwoCompanies).replace("Gama", longName.toUtf8()));
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = Start();
    ASSERT_TRUE(CompanyEntries(w).contains(longName));

    const QComboBox& box = *w.edCompany();
    EXPECT_LT(box.sizeHint().width(), box.fontMetrics().horizontalAdvance(longName));
    EXPECT_EQ(box.sizeHint().height(), w.edFontSize()->sizeHint().height()); // as tall as the other lists
    w.show();
    // Pending layout requests are processed so that the window has its laid-out width before it is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(w.width(), 424); // a long name does not widen the window
}

TEST_F(MainWindow, FontSizeAndSkinChoicesTakeEffectAndAreStored) {
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = Start();
    EXPECT_EQ(w.edFontSize()->currentText(), "10"); // from the settings

    w.show();
    w.edFontSize()->setCurrentText("14");
    EXPECT_EQ(Settings->FontSize(), 14);
    // The new point size must reach the bar, the ribbon, the bar's popup menu and the application
    // menu.
    for (const QWidget* part :
         {static_cast<QWidget*>(w.MainNavBar()), static_cast<QWidget*>(w.MainRibbon()),
          static_cast<QWidget*>(w.MainNavBarPopupMenu()), static_cast<QWidget*>(w.ApplicationMenu())})
        EXPECT_EQ(part->font().pointSize(), 14) << part->metaObject()->className();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GE(w.btLogin()->width(), w.btLogin()->sizeHint().width()); // its caption is not cut

    // The skin chosen in the gallery is stored and becomes the ribbon's colour scheme.
    w.gaSkingallery()->Choose("Coffee");
    EXPECT_EQ(Settings->SkinName(), "Coffee");
    EXPECT_EQ(w.MainRibbon()->ColourScheme(), "Coffee");
    EXPECT_EQ(w.gaSkingallery()->SelectedSkin(), "Coffee");
}

// A real console runs a scripted rsync. Closing the window while it runs must end the event loop
// with code 0, kill the rsync process, leave no console open, skip the console's close callback
// and still save the company and user.
TEST_F(MainWindow, ClosingItDuringAnUpdateStopsTheUpdateStartsNothingKeepsTheSettingsAndEnds) {
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Beta d.d.", "ivo");
    Start();
    // An update whose rsync says who it is and then waits until it is killed.
    const QString pidFile = Dir.File("rsync.pid");
    const QString rsync =
        Dir.Write("bin/rsync", ("#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 120\n").toUtf8());
    QFile::setPermissions(rsync, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto* console = new TfmConsole;
    console->SetRsync_exe(rsync);
    console->SetBaseSource("sync@updates.example::verdina/");
    console->SetApplicationDirectory("Knjiga/");
    console->SetDestination(Dir.File("apps/Knjiga"));
    bool started = false;
    console->SetMyOnClose([&started] { started = true; });
    console->Run();
    // The file can exist before echo has written to it, so the wait, up to ten seconds, lasts
    // until the pid text is non-empty.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(pidFile) && !TestDir::Read(pidFile).trimmed().isEmpty(); }, 10000));
    const QString pid = QString::fromLatin1(TestDir::Read(pidFile).trimmed());

    // The zero-delay timer makes the close happen inside the event loop started below, and the
    // window as context drops the call if the window is gone.
    QTimer::singleShot(0, Window, [this] { Window->close(); });
    // Should the program not end, this ends the loop, so that the test fails instead of hanging.
    bool forced = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&forced] {
        forced = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(30000);
    // An exit code of 1 would come only from the watchdog.
    EXPECT_EQ(ShellFixture::Run.Exec(), 0);
    EXPECT_FALSE(forced);
    // The fixture must not reach the closed window again.
    Window = nullptr;

    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(started) << "an application waiting for its update must not start";
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfmConsole*>(w), nullptr) << "no console is left";
    // The kill may land after the loop ends, so the test polls up to 100 times at 50 ms, five
    // seconds in all. A zombie counts as ended.
    for (int i = 0; i < 100 && !Ended(pid); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(Ended(pid)) << "the update's rsync must be stopped";
    // A new TSettings built from the same locations rereads what was stored at close.
    const TSettings next(Services.Locations);
    EXPECT_EQ(next.SelectedCompany(), "Beta d.d.");
    EXPECT_EQ(next.UserName(), "ivo");
}
