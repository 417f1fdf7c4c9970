/*
 * Checks the shell's separate parts one at a time: the main caption text, the Ctrl+Shift test, the
 * command pictures, the lazily drawn icon, the skin gallery swatch, the action list's
 * update-then-execute order, the exception guard, and the layout of the main window's ribbon and
 * menus. Each test stands alone. Tests that touch widgets call EnsureApplication first. Keyboard
 * state and the error box are replaced through hooks, and each is reset at the end of its test so
 * that later tests get the default back. The layout test drives a whole main window through
 * ShellFixture, with a logged-in user and two companies in the catalogue.
 */
#include "ActionList.h"
#include "CommandImages.h"
#include "DeferredIcon.h"
#include "Exception.h"
#include "ExceptionGuard.h"
#include "MainCaption.h"
#include "Ribbon.h"
#include "ShellFixture.h"
#include "Skins.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

// The caption is the company, a space, and one bracketed part. SSO wins over any user name, an
// empty user gives "bez prijave", and an empty company still keeps the leading space.
TEST(MainCaption, ShowsCompanyAndLoginState) {
    struct Case {
        const char* company;
        bool sso;
        const char* user;
        const char* caption;
    } cases[] = {
        {"Alfa d.o.o.", true, "ana", "Alfa d.o.o. (SSO)"},
        {"Alfa d.o.o.", true, "", "Alfa d.o.o. (SSO)"},
        {"Alfa d.o.o.", false, "ana", "Alfa d.o.o. (ana)"},
        {"Alfa d.o.o.", false, "", "Alfa d.o.o. (bez prijave)"},
        {"", false, "ana", " (ana)"},
        {"", false, "", " (bez prijave)"},
        {"%1 & %2", false, "%1", "%1 & %2 (%1)"}, // placeholders in names stay text
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainCaption(c.company, c.sso, c.user), c.caption) << c.caption;
}

// Only the exact state counts: Shift and Ctrl held, with no Alt and no mouse button. Any extra key
// or button makes the result false.
TEST(CtrlShift, OnlyExactlyShiftAndCtrlCount) {
    using K = Platform::KeyboardState;
    struct Case {
        const char* name;
        K keys;
        bool down;
    } cases[] = {
        {"ctrl+shift", {.Shift = true, .Ctrl = true}, true},
        {"nothing", {}, false},
        {"ctrl", {.Ctrl = true}, false},
        {"shift", {.Shift = true}, false},
        {"ctrl+shift+alt", {.Shift = true, .Ctrl = true, .Alt = true}, false},
        {"ctrl+shift+left", {.Shift = true, .Ctrl = true, .LeftButton = true}, false},
        {"ctrl+shift+right", {.Shift = true, .Ctrl = true, .RightButton = true}, false},
        {"ctrl+shift+middle", {.Shift = true, .Ctrl = true, .MiddleButton = true}, false},
    };
    for (const Case& c : cases) {
        // The lambda captures c by reference. That holds because IsCtrlShiftDown is called within
        // the same loop pass.
        Platform::SetKeyboardStateSource([&] { return c.keys; });
        EXPECT_EQ(IsCtrlShiftDown(), c.down) << c.name;
    }
    // Clears the injected source so that later tests do not read the last case's keys.
    Platform::SetKeyboardStateSource({});
}

TEST(CommandImages, NinePicturesAllDrawnAndAllDifferent) {
    EnsureApplication();
    // Every picture index is drawn at both the small and the large size, and compared only with
    // pictures of the same size.
    for (const int size : {CommandImages::SmallSize, CommandImages::LargeSize}) {
        std::vector<QImage> images;
        for (int i = 0; i < CommandImages::Count; ++i) {
            const QImage image = CommandImages::Pixmap(i, size).toImage();
            EXPECT_EQ(image.size(), QSize(size, size));
            int painted = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    painted += qAlpha(image.pixel(x, y)) > 0;
            // A picture counts as drawn when more than an eighth of its pixels have any opacity.
            // At a 16-pixel size, for example, more than 32 of the 256 pixels must be painted.
            EXPECT_GT(painted, size * size / 8) << "picture " << i << " at " << size;
            // Each new picture is compared with all earlier ones, so Count pictures give
            // Count×(Count−1)/2 comparisons per size.
            for (std::size_t j = 0; j < images.size(); ++j)
                EXPECT_NE(image, images[j]) << "pictures " << j << " and " << i << " at " << size;
            images.push_back(image);
        }
    }
}

TEST(DeferredIcon, DrawsOnceWhenFirstNeededAndDetachedCopiesKeepTheDrawing) {
    EnsureApplication();
    int drawn = 0;
    // The factory counts its calls, so the test can see when, and how often, the icon is really
    // drawn.
    const QIcon icon = DeferredIcon([&] {
        ++drawn;
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        return QIcon(picture);
    });
    // Building the icon alone must not draw it. The first draw happens in actualSize below.
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(icon.actualSize(QSize(32, 32)), QSize(16, 16));
    EXPECT_EQ(icon.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QIcon detached = icon;
    QPixmap blue(8, 8);
    blue.fill(Qt::blue);
    detached.addPixmap(blue); // the copy takes an engine of its own
    // The copy still shows the red drawing and the factory has run only once. Detaching reuses the
    // drawn picture instead of calling the factory again.
    EXPECT_EQ(detached.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(drawn, 1);
}

TEST(SkinGallery, ShowsTheSwatchOfTheChosenSkin) {
    EnsureApplication();
    TSkinGallery gallery("Skinovi", Skins::Names());
    for (const QString name : {"Coffee", "Blue", "Black"}) {
        // Point (16, 22) of a 32-pixel swatch lies in its lower half, so it shows the strip
        // colour.
        gallery.SelectSkin(name);
        // The swatch's lower half is the skin's strip colour.
        EXPECT_EQ(gallery.icon().pixmap(32).toImage().pixelColor(16, 22), Skins::StripColour(name))
            << name.toStdString();
    }
}

TEST(ActionList, UpdateRunsWhenIdleAndAgainBeforeExecuting) {
    EnsureApplication();
    QObject owner;
    TActionList list(&owner);
    bool allowed = true;
    int executed = 0;
    QAction* action = list.Add(
        "Naredba", "Opis", QIcon(), [&] { ++executed; }, [&](QAction& a) { a.setEnabled(allowed); });

    allowed = false;
    // The update callback runs on idle, so the enabled state follows allowed after each RunIdle.
    RunIdle();
    EXPECT_FALSE(action->isEnabled());
    allowed = true;
    RunIdle();
    EXPECT_TRUE(action->isEnabled());

    allowed = false; // changed after the last idle update: the update before executing catches it
    // The update runs again before the command. It disables the action, and the command is
    // skipped.
    action->trigger();
    EXPECT_EQ(executed, 0);
    EXPECT_FALSE(action->isEnabled());
    allowed = true;
    // Execute returns true only when the command ran. Here allowed is back to true, so the count
    // becomes 1.
    EXPECT_TRUE(list.Execute(action));
    EXPECT_EQ(executed, 1);
}

TEST(ExceptionGuard, ErrorsLeavingHandlersAreShownAndTheSilentAbortIsNot) {
    EnsureApplication();
    QStringList shown;
    // The hook collects the messages in place of the error box, so the test can see what would be
    // shown.
    ExceptionGuard::SetErrorBoxHook([&](const QString& m) { shown << m; });

    // An event handler, reached through the application object.
    class Thrower : public QObject {
    public:
        bool Abort = false;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            if (Abort)
                throw EAbort();
            throw Exception("Datoteka \"postavke.xml\" nije ispravna");
        }
    } thrower;
    QEvent user(QEvent::User);
    // sendEvent goes through the application object, where the guard catches the exception that
    // leaves the handler.
    QCoreApplication::sendEvent(&thrower, &user);
    thrower.Abort = true;
    QCoreApplication::sendEvent(&thrower, &user);

    // A command.
    QObject owner;
    TActionList list(&owner);
    QAction* failing = list.Add("x", "x", QIcon(), [] { throw Exception("Naredba nije uspjela"); });
    QAction* aborting = list.Add("y", "y", QIcon(), [] { throw EAbort(); });
    // Commands go through the same guard when triggered. EAbort is dropped without a message.
    failing->trigger();
    aborting->trigger();

    // Exactly two messages, in the order they were thrown; neither EAbort adds one.
    EXPECT_EQ(shown, QStringList({"Datoteka \"postavke.xml\" nije ispravna", "Naredba nije uspjela"}));
    // Resets the hook so that later tests get the default error box.
    ExceptionGuard::SetErrorBoxHook({});
}

TEST(MainWindowLayout, RibbonShowsTheCommandsWhereTheyBelong) {
    ShellFixture run;
    run.WriteSettings(true);
    run.WriteCatalogue(kTwoCompanies);
    run.Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = run.Start();

    QTabBar* tabs = w.MainRibbon()->Tabs();
    ASSERT_EQ(tabs->count(), 2);
    // The ampersand gives the tab its Alt mnemonic.
    EXPECT_EQ(tabs->tabText(0), "&Polazno"); // Alt+P
    EXPECT_EQ(tabs->tabText(1), "&Izgled");  // Alt+I
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(w.MainRibbon()->Bar(0), w.MainBar());
    EXPECT_EQ(w.MainRibbon()->Bar(1), w.AppearanceBar());
    EXPECT_EQ(w.btLogin()->defaultAction(), w.aiLogin());
    EXPECT_EQ(w.stOfflineMode()->defaultAction(), w.aiOfflineMode());
    EXPECT_EQ(w.btLogin()->iconSize(), QSize(32, 32));

    const QList<QAction*> menu = w.ApplicationMenu()->actions();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0], w.aiRsyncParameters());
    EXPECT_TRUE(menu[1]->isSeparator());
    EXPECT_EQ(menu[2], w.aiAbout());
    EXPECT_EQ(menu[3], w.aiExit());
    // The application menu's style reports 32 for small icons, so menu items use large pictures.
    EXPECT_EQ(
        w.ApplicationMenu()->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, w.ApplicationMenu()),
        32);
    EXPECT_EQ(w.MainNavBarPopupMenu()->actions(), QList<QAction*>({w.aiPurge(), w.aiExplorer()}));

    QStringList sizes;
    for (int i = 0; i < w.edFontSize()->count(); ++i)
        sizes << w.edFontSize()->itemText(i);
    EXPECT_EQ(sizes, QStringList({"8", "9", "10", "11", "12", "13", "14"}));
    EXPECT_EQ(w.gaSkingallery()->Skins(), Skins::Names());
    EXPECT_EQ(w.gaSkingallery()->SelectedSkin(), Settings->SkinName());

    w.aiAbout()->trigger();
    // About goes through the fixture's services, which record the call by name.
    EXPECT_TRUE(run.Services.Calls.contains("About"));
    w.show();
    int closed = 0;
    QObject::connect(&w, &TfmMain2::FormClosed, [&] { ++closed; });
    // Exit hides the window and emits FormClosed exactly once.
    w.aiExit()->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closed, 1);
}
