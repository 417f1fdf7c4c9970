// The main window from the keyboard, and the small looks that decide whether a name or a list can be read.

#include "DropDownRows.h"
#include "NavBar.h"
#include "Ribbon.h"
#include "ShellFixture.h"
#include "dmuMain.h"
#include "frmMessage.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class Keyboard : public ::testing::Test, public ShellFixture {
protected:
    TfmMain2& Open(const QByteArray& catalogue = kTwoCompanies) {
        WriteSettings(true);
        WriteCatalogue(catalogue);
        Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
        TfmMain2& w = Start();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }

    static void AltAlone(QWidget* target) {
        QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(target, Qt::Key_Alt);
    }
};

QByteArray Companies(int count) {
    QByteArray xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><postavke>";
    for (int i = 1; i <= count; ++i)
        xml += "<company><firma>Firma " + QByteArray::number(i) + "</firma></company>";
    return xml + "</postavke>";
}

} // namespace

TEST_F(Keyboard, AltOrF10ReachesTheApplicationMenuAndTheTabsAndEscapeGoesBack) {
    TfmMain2& w = Open();
    TRibbon& ribbon = *w.MainRibbon();
    // Focus starts on the navigation bar, the widget that Escape must hand focus back to at the
    // end of each visit.
    w.MainNavBar()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.MainNavBar());

    // The same visit is made once with F10 and once with a lone Alt. Each pass must end on the
    // navigation bar so that the next pass starts from the same place.
    for (const bool f10 : {true, false}) {
        SCOPED_TRACE(f10 ? "F10" : "Alt");
        if (f10)
            QTest::keyClick(w.MainNavBar(), Qt::Key_F10);
        else
            AltAlone(w.MainNavBar());
        // Either key lands on the application button first. Right then moves to the tab bar, and a
        // second Right moves the current tab from 0 to 1.
        EXPECT_EQ(QApplication::focusWidget(), ribbon.ApplicationButton());
        QTest::keyClick(ribbon.ApplicationButton(), Qt::Key_Right);
        EXPECT_EQ(QApplication::focusWidget(), ribbon.Tabs());
        QTest::keyClick(ribbon.Tabs(), Qt::Key_Right);
        EXPECT_EQ(ribbon.Tabs()->currentIndex(), 1);
        // Of the two Lefts, the first goes back to tab 0 and the second leaves the tab bar for the
        // application button.
        QTest::keyClick(ribbon.Tabs(), Qt::Key_Left);
        QTest::keyClick(ribbon.Tabs(), Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), ribbon.ApplicationButton());
        QTest::keyClick(ribbon.ApplicationButton(), Qt::Key_Escape);
        EXPECT_EQ(QApplication::focusWidget(), w.MainNavBar());
    }

    // Alt as part of a shortcut is no visit to the ribbon.
    QTest::keyPress(w.MainNavBar(), Qt::Key_Alt, Qt::AltModifier);
    // A key between the press and the release makes Alt part of a combination, so its release must
    // leave focus where it was.
    QTest::keyClick(w.MainNavBar(), Qt::Key_X, Qt::AltModifier);
    QTest::keyRelease(w.MainNavBar(), Qt::Key_Alt);
    EXPECT_EQ(QApplication::focusWidget(), w.MainNavBar());

    // Down from a tab enters its bar.
    QTest::keyClick(w.MainNavBar(), Qt::Key_F10);
    QTest::keyClick(ribbon.ApplicationButton(), Qt::Key_Right);
    QTest::keyClick(ribbon.Tabs(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), w.edCompany());
}

TEST_F(Keyboard, TheApplicationMenuOpensFromTheKeyboardAndItsCommandsHaveLetters) {
    TfmMain2& w = Open();
    QMenu* menu = w.ApplicationMenu();
    // The menu runs its own loop: the letter is typed once it is open.
    bool opened = false;
    // A menu opened with Return runs a nested event loop, so this zero-delay timer, queued before
    // the menu opens, fires inside it. With the menu as its context, the lambda is dropped if the
    // menu is destroyed first.
    QTimer::singleShot(0, menu, [&] {
        opened = menu->isVisible();
        QTest::keyClick(menu, Qt::Key_O);
        // Closing ends the nested loop, so the keyClick below returns even when O does nothing.
        menu->close(); // should the letter have done nothing
    });
    QTest::keyClick(&w, Qt::Key_F10);
    QTest::keyClick(w.MainRibbon()->ApplicationButton(), Qt::Key_Return);
    EXPECT_TRUE(opened);
    // The O command is expected to call the About service. The wait allows up to 5 seconds in case
    // the call is queued after the menu closes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Services.Calls.contains("About"); }, 5000));
    EXPECT_FALSE(menu->isVisible());

    // Every command of both menus has a letter of its own.
    for (const QMenu* m : {w.ApplicationMenu(), w.MainNavBarPopupMenu()}) {
        // Letters are collected per menu, so a letter may appear once in each menu but never twice
        // in one.
        QList<QKeySequence> letters;
        for (const QAction* action : m->actions()) {
            if (action->isSeparator())
                continue;
            // QKeySequence::mnemonic gives Alt plus the letter after '&' in the text. It gives an
            // empty sequence when the text has no '&', which the first check rejects.
            const QKeySequence letter = QKeySequence::mnemonic(action->text());
            EXPECT_FALSE(letter.isEmpty()) << action->text().toStdString();
            EXPECT_FALSE(letters.contains(letter)) << action->text().toStdString();
            letters << letter;
        }
    }
}

TEST_F(Keyboard, TabsAndListsHaveLettersWithAlt) {
    TfmMain2& w = Open();
    struct Case {
        Qt::Key Key;
        int Tab;
        QWidget* Focus;
    };
    for (const Case& c : {Case{Qt::Key_I, 1, w.edFontSize()}, Case{Qt::Key_P, 0, w.edCompany()}}) {
        QTest::keyClick(&w, c.Key, Qt::AltModifier);
        EXPECT_EQ(w.MainRibbon()->Tabs()->currentIndex(), c.Tab) << c.Key;
        // The list's own letter: Alt+V for the font size, Alt+F for the company.
        QTest::keyClick(&w, c.Tab == 1 ? Qt::Key_V : Qt::Key_F, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.Focus) << c.Key;
    }
}

TEST_F(Keyboard, TabWalksTheControlsThatDoSomethingAndSkipsTheOfflineIndicator) {
    TfmMain2& w = Open();
    w.edCompany()->setFocus();
    QList<QWidget*> visited;
    // Focus is recorded before each press, so the ten entries are the starting widget and the
    // widgets reached by the first nine presses. Each press goes to whatever has focus at that
    // moment.
    for (int i = 0; i < 10; ++i) {
        visited << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(visited.contains(w.btLogin()));
    EXPECT_TRUE(visited.contains(w.MainNavBar()));
    EXPECT_FALSE(visited.contains(w.stOfflineMode()));
}

TEST_F(Keyboard, CompanyListDropsDownTwentyRowsOfEighty) {
    TfmMain2& w = Open(Companies(80));
    QComboBox& box = *w.edCompany();
    // The assertion stops the test before the popup if the catalogue did not yield 80 rows.
    ASSERT_EQ(box.count(), 80);
    box.showPopup();
    // Rows are counted only once the popup's window is exposed, when its size is final.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.view()->window()));
    EXPECT_EQ(VisibleDropDownRows(box), 20);
    box.hidePopup();
}

TEST_F(Keyboard, NamesThatCanBeCutShowInFullInTheirHints) {
    const QString longName =
        QStringLiteral("Knjigovodstvo i financijsko izvještavanje za više poslovnih godina");
    // Sixty W characters plus the suffix make a name long enough to be cut in the list.
    const QString longCompany = QString(60, QLatin1Char('W')) + QStringLiteral(" d.o.o.");
    // The catalogue keeps its structure; only the first application's name and one company name
    // are replaced with the long texts.
    TfmMain2& w =
        Open(QByteArray(kTwoCompanies)
                 .replace("<name>Knjiga</name>", QByteArray("<name>" + longName.toUtf8() + "</name>"))
                 .replace("Alfa d.o.o.", longCompany.toUtf8()));
    w.edCompany()->setCurrentIndex(w.edCompany()->findText(longCompany));
    EXPECT_EQ(w.edCompany()->toolTip(), longCompany);
    // The full name must also be the hint of the list model's row 0, where the test expects the
    // renamed company.
    EXPECT_EQ(w.edCompany()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), longCompany);

    // Navigation bar entries are addressed by index path: {0} is the first group, and {0, 0} and
    // {0, 1} are its first two applications.
    const auto hint = [&](const TNavBarLink& link) {
        return w.MainNavBar()->IndexOf(link).data(Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(hint({0}), "Financije");
    // Application hints may carry further lines, so only the first line is compared with the name.
    EXPECT_EQ(hint({0, 0}).split('\n').first(), longName);
    EXPECT_EQ(hint({0, 1}).split('\n').first(), "Blagajna");

    // With nothing selected, the hint falls back to "Firma".
    w.edCompany()->setCurrentIndex(-1);
    EXPECT_EQ(w.edCompany()->toolTip(), "Firma");
}

// Every message of a start that cannot happen, as the user sees it: centred, nothing cut off.
TEST(LaunchMessages, OpenCentredAndShowTheWholeText) {
    // A plain TEST has no fixture, so the application object is made here.
    EnsureApplication();
    const QString file = QStringLiteral("/home/ana/.local/share/Kalmo/Orvelan/Knjigovodstvo/knjiga");
    // Each text is paired with a name that serves both the trace and the picture's file name.
    const std::pair<const char*, QString> messages[] = {
        {"missing", LaunchText::MissingFile.arg(file)},
        {"missing-after-failed-update", LaunchText::MissingAfterFailedUpdate.arg(file)},
        {"missing-offline", LaunchText::MissingOffline.arg(file)},
        {"cannot-start", LaunchText::CannotStart.arg(file)},
        {"no-opener-for-link", LaunchText::NoOpenerForLink.arg("https://portal.example/prijava")},
        {"no-opener-for-file", LaunchText::NoOpenerForFile.arg(file)},
        {"no-file-manager", LaunchText::NoFileManager.arg(QFileInfo(file).path())},
    };
    for (const auto& [name, text] : messages) {
        SCOPED_TRACE(name);
        // QPointer turns null once the form is destroyed, so nothing dangles after the deferred
        // deletions below.
        QPointer<TfmMessage> form = new TfmMessage;
        form->SetMessageText(text);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        const QPoint centre = form->frameGeometry().center();
        // A Manhattan distance of up to 2 pixels allows for rounding of both centres; for example,
        // an offset of (1, 1) gives 2 and passes.
        EXPECT_LE((centre - form->screen()->availableGeometry().center()).manhattanLength(), 2);
        // The whole text fits: no scroll bar appears.
        EXPECT_FALSE(form->edMessage()->verticalScrollBar()->isVisible());
        EXPECT_FALSE(form->edMessage()->horizontalScrollBar()->isVisible());
        // The text box's bottom must not pass the OK button's top, so the button covers no text.
        EXPECT_LE(form->edMessage()->geometry().bottom(), form->findChild<QPushButton*>("btOK")->y());
        // The picture is stored under names such as "message-missing".
        SavePicture(form, QStringLiteral("message-") + name);
        form->close();
        // Deferred deletions run now, so each form is gone before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
