#include "ApplicationDictionary.h"
#include "NavBar.h"
#include "Ribbon.h"
#include "ShellFixture.h"
#include "dmuMain.h"
#include "lnClasses.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

// Groups of items given by their captions; counts the item captions asked for.
class TCaptions : public TNavBarContents {
public:
    struct TGroup {
        QString Caption;
        QStringList Items;
    };
    explicit TCaptions(std::vector<TGroup> groups) : Groups(std::move(groups)) {}

    int GroupCount() const override { return static_cast<int>(Groups.size()); }
    QString GroupCaption(int group) const override { return Groups.at(static_cast<size_t>(group)).Caption; }
    int ItemCount(int group) const override {
        return static_cast<int>(Groups.at(static_cast<size_t>(group)).Items.size());
    }
    QString ItemCaption(int group, int item) const override {
        ++ItemCaptionCalls;
        Asked.insert({group, item});
        return Groups.at(static_cast<size_t>(group)).Items.at(item);
    }

    std::vector<TGroup> Groups;
    mutable int ItemCaptionCalls = 0;
    mutable std::set<std::pair<int, int>> Asked;
};

// One group, "Prodaja", of count items "Aplikacija 0", "Aplikacija 1", ...
std::shared_ptr<TCaptions> SalesGroup(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("Aplikacija %1").arg(i);
    return std::make_shared<TCaptions>(std::vector<TCaptions::TGroup>{{"Prodaja", items}});
}

QString Caption(const TNavBar& bar, const TNavBarLink& link) {
    return bar.IndexOf(link).data().toString();
}
QString Hint(const TNavBar& bar, const TNavBarLink& link) {
    return bar.IndexOf(link).data(Qt::ToolTipRole).toString();
}

// Beta d.d. is shown: "Skladište" / "Zalihe" and "Prodaja" / "Zalihe" (two applications of the same name).
class NavBar : public ::testing::Test, public ShellFixture {
protected:
    void SetUp() override {
        WriteSettings(true);
        WriteCatalogue(kTwoCompanies);
        Services.OnLogin = LoginAs("Beta d.d.", "ana");
        Start();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
        Bar = Window->MainNavBar();
    }

    static TNavBarLink Group(int i) { return {i}; }
    static TNavBarLink Item(int group) { return {group, 0}; }
    QPoint Centre(const TNavBarLink& link) const { return Bar->LinkRect(link).center(); }
    const TlnApplication* AppOf(const TNavBarLink& link) const {
        return Window->ApplicationDictionary()->Application(link);
    }
    void Click(const TNavBarLink& link) {
        QTest::mouseClick(Bar->viewport(), Qt::LeftButton, {}, Centre(link));
    }

    // Moves the mouse to `hover` (or out of the bar) and asks for the context menu at `at`.
    bool MenuOpensAt(const QPoint& at, const QPoint* hover, QContextMenuEvent::Reason reason) {
        if (hover) {
            // The window system drops a move to where the pointer already is.
            QTest::mouseMove(Bar->viewport(), *hover + QPoint(1, 0));
            QTest::mouseMove(Bar->viewport(), *hover);
        } else
            QTest::mouseMove(Window->MainRibbon());
        QContextMenuEvent event(reason, at, Bar->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Bar->viewport(), &event);
        const bool open = Window->MainNavBarPopupMenu()->isVisible();
        Window->MainNavBarPopupMenu()->hide();
        return open;
    }

    TNavBar* Bar = nullptr;
};

} // namespace

TEST_F(NavBar, ItemsStandForTheirOwnApplicationsEvenWithTheSameName) {
    ASSERT_EQ(Bar->model()->rowCount(), 2);
    EXPECT_EQ(Caption(*Bar, Item(0)), "Zalihe");
    EXPECT_EQ(Caption(*Bar, Item(1)), "Zalihe");
    ASSERT_NE(AppOf(Item(0)), nullptr);
    ASSERT_NE(AppOf(Item(1)), nullptr);
    EXPECT_NE(AppOf(Item(0)), AppOf(Item(1)));
    EXPECT_EQ(AppOf(Item(1))->FileName(), "Apps\\Sales\\stock.exe");

    Click(Item(1));
    Click(Item(0));
    EXPECT_EQ(Services.Runs, (std::vector<const TlnApplication*>{AppOf(Item(1)), AppOf(Item(0))}));
    EXPECT_TRUE(Services.Purges.empty());
}

TEST_F(NavBar, CtrlShiftClickPurgesInsteadOfStartingOnlyWithExactlyThoseKeys) {
    struct Case {
        const char* name;
        Platform::KeyboardState keys;
        bool purges;
    } cases[] = {
        {"ctrl+shift", {.Shift = true, .Ctrl = true}, true},
        {"ctrl+shift+alt", {.Shift = true, .Ctrl = true, .Alt = true}, false},
        {"shift", {.Shift = true}, false},
    };
    for (const Case& c : cases) {
        Services.Runs.clear();
        Services.Purges.clear();
        HoldKeys(c.keys);
        Click(Item(0));
        const std::vector<const TlnApplication*> clicked{AppOf(Item(0))};
        EXPECT_EQ(Services.Purges, c.purges ? clicked : std::vector<const TlnApplication*>{}) << c.name;
        EXPECT_EQ(Services.Runs, c.purges ? std::vector<const TlnApplication*>{} : clicked) << c.name;
    }
}

TEST_F(NavBar, GroupHeadersCollapseAndKeyboardEnterCountsAsAClick) {
    Click(Group(0));
    EXPECT_FALSE(Bar->IsGroupOpen(0));
    EXPECT_TRUE(Services.Runs.empty());
    Click(Group(0));
    EXPECT_TRUE(Bar->IsGroupOpen(0));

    Bar->setFocus();
    Bar->SetCurrentLink(Group(0));
    QTest::keyClick(Bar, Qt::Key_Down);
    EXPECT_EQ(Bar->CurrentLink(), Item(0));
    QTest::keyClick(Bar, Qt::Key_Return);
    QTest::keyClick(Bar, Qt::Key_Down);
    QTest::keyClick(Bar, Qt::Key_Down);
    EXPECT_EQ(Bar->CurrentLink(), Item(1));
    QTest::keyClick(Bar, Qt::Key_Enter);
    EXPECT_EQ(Services.Runs, (std::vector<const TlnApplication*>{AppOf(Item(0)), AppOf(Item(1))}));

    Bar->SetCurrentLink(Group(1));
    QTest::keyClick(Bar, Qt::Key_Return);
    EXPECT_FALSE(Bar->IsGroupOpen(1));
    EXPECT_EQ(Services.Runs.size(), 2u);
}

TEST_F(NavBar, ContextMenuOpensOnlyOnTheItemUnderTheMouse) {
    const QPoint item = Centre(Item(1));
    const QPoint otherItem = Centre(Item(0));
    const QPoint header = Centre(Group(0));
    const QPoint empty(5, Bar->viewport()->height() - 3);
    ASSERT_FALSE(Bar->LinkAt(empty));

    struct Case {
        const char* name;
        QPoint at;
        const QPoint* hover;
        QContextMenuEvent::Reason reason;
        bool opens;
    } cases[] = {
        {"item", item, &item, QContextMenuEvent::Mouse, true},
        {"group header", header, &header, QContextMenuEvent::Mouse, false},
        {"empty space", empty, &empty, QContextMenuEvent::Mouse, false},
        {"keyboard", item, &item, QContextMenuEvent::Keyboard, false},
        {"item not under the mouse", item, &otherItem, QContextMenuEvent::Mouse, false},
        {"mouse outside the bar", item, nullptr, QContextMenuEvent::Mouse, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuOpensAt(c.at, c.hover, c.reason), c.opens) << c.name;
}

TEST_F(NavBar, ContextMenuCommandsActOnTheItemTheMenuWasOpenedOn) {
    const QPoint item = Centre(Item(1));
    ASSERT_TRUE(MenuOpensAt(item, &item, QContextMenuEvent::Mouse));
    EXPECT_EQ(Window->PopupApp(), AppOf(Item(1)));
    Window->aiPurge()->trigger();
    EXPECT_EQ(Services.Purges, std::vector<const TlnApplication*>{AppOf(Item(1))});
    EXPECT_EQ(Window->PopupApp(), nullptr);

    ASSERT_TRUE(MenuOpensAt(item, &item, QContextMenuEvent::Mouse));
    Window->aiExplorer()->trigger();
    EXPECT_EQ(Services.Explores, std::vector<const TlnApplication*>{AppOf(Item(1))});
    EXPECT_EQ(Window->PopupApp(), nullptr);

    Window->aiPurge()->trigger(); // without a menu: nothing to act on
    EXPECT_EQ(Services.Purges.size(), 1u);
    EXPECT_TRUE(Services.Runs.empty());
}

// While the catalogue is read again, its companies are deleted: the bar must not be left showing rows of
// them, nor the popup menu pointing at one of their applications, until it is filled again.
TEST_F(NavBar, WhileTheCatalogueIsReadAgainTheBarShowsNoneOfTheOldCompanysRows) {
    const QPoint item = Centre(Item(1));
    ASSERT_TRUE(MenuOpensAt(item, &item, QContextMenuEvent::Mouse));
    int reloads = 0;
    Services.AfterReload = [&] {
        ++reloads;
        EXPECT_EQ(Bar->model()->rowCount(), 0);
        EXPECT_EQ(Window->PopupApp(), nullptr);
        QTest::mouseMove(Bar->viewport(), item);
        Bar->viewport()->repaint();
        EXPECT_FALSE(Bar->LinkAt(item));
    };
    Window->RetryCatalogue();
    EXPECT_EQ(reloads, 1);

    // The bar shows the company chosen after the reading, with applications of the new catalogue.
    const TlnGroup* first = dmMain->SelectedCompany()->Groups().GetItem(0);
    EXPECT_EQ(Caption(*Bar, Group(0)), first->Name());
    Click(Item(0));
    EXPECT_EQ(Services.Runs, std::vector<const TlnApplication*>{first->Applications().GetItem(0)});
}

// A company's groups are read when it is chosen: a catalogue changed on disk since it was read is reported
// then, and the bar stays empty, not pointing at half-read groups, until a company that can be read is
// chosen.
TEST_F(NavBar, ACompanyWhoseGroupsCannotBeReadLeavesTheBarEmptyAndSaysWhy) {
    {
        QFile catalogue(Services.CatalogueFile);
        ASSERT_TRUE(catalogue.open(QIODevice::ReadWrite));
        ASSERT_EQ(catalogue.write(QByteArray(kTwoCompanies).replace("Knjiga", "Knjigx")),
                  kTwoCompanies.size());
    }
    Window->edCompany()->setCurrentIndex(0);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QString::fromUtf8("promijenila se nakon čitanja")))
        << Errors[0].toStdString();
    EXPECT_EQ(Bar->model()->rowCount(), 0);
    EXPECT_TRUE(Window->ApplicationDictionary()->empty());
    Bar->viewport()->repaint();

    Window->edCompany()->setCurrentIndex(1);
    EXPECT_EQ(Caption(*Bar, Group(1)), "Prodaja");
    Click(Item(1));
    EXPECT_EQ(Services.Runs, std::vector<const TlnApplication*>{AppOf(Item(1))});
    EXPECT_EQ(Errors.size(), 1);
}

// The bar measures a row of one Latin line once per kind; every row must still be as high as a plain
// delegate makes it (bold for groups) plus the bar's air, whatever its text, and about as wide, also after
// the bar's font changes.
TEST(NavBarRows, AreAsHighAsTheirTextMakesThemWithTheBarsAir) {
    EnsureApplication();
    TNavBar bar;
    QTreeWidget plain;
    plain.setHeaderHidden(true);
    const QStringList captions = {QStringLiteral("Zalihe"),     QString::fromUtf8("Skladište Čačak Đ"),
                                  QStringLiteral("W"),          QString::fromUtf8("漢字 Ω"),
                                  QStringLiteral("Dva\nretka"), QString()};
    std::vector<TCaptions::TGroup> groups;
    for (const QString& groupCaption : {QStringLiteral("Prodaja"), QString::fromUtf8("Računi")}) {
        groups.push_back({groupCaption, captions});
        auto* plainGroup = new QTreeWidgetItem(&plain, QStringList{groupCaption});
        for (const QString& caption : captions)
            new QTreeWidgetItem(plainGroup, QStringList{caption});
    }
    bar.SetContents(std::make_shared<TCaptions>(groups));
    bar.resize(300, 600);
    plain.resize(300, 600);
    plain.expandAll();
    bar.show();
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));

    for (const int pointSize : {0, 15}) {
        if (pointSize > 0) {
            QFont font = bar.font();
            font.setPointSize(pointSize);
            bar.setFont(font);
            plain.setFont(font);
        }
        QFont bold = plain.font();
        bold.setBold(true);
        for (int g = 0; g < 2; ++g)
            plain.topLevelItem(g)->setFont(0, bold);
        QCoreApplication::processEvents();
        for (int g = 0; g < 2; ++g) {
            const QTreeWidgetItem* plainGroup = plain.topLevelItem(g);
            EXPECT_EQ(bar.LinkRect({g}).height(), plain.visualItemRect(plainGroup).height() + 12)
                << Caption(bar, {g}).toStdString() << " at " << pointSize;
            for (int i = 0; i < plainGroup->childCount(); ++i) {
                const QTreeWidgetItem* plainRow = plainGroup->child(i);
                const std::string what =
                    Caption(bar, {g, i}).toStdString() + " at " + std::to_string(pointSize);
                EXPECT_EQ(bar.LinkRect({g, i}).height(), plain.visualItemRect(plainRow).height() + 8) << what;
                QStyleOptionViewItem option;
                option.initFrom(&bar);
                option.widget = &bar;
                QStyleOptionViewItem plainOption;
                plainOption.initFrom(&plain);
                plainOption.widget = &plain;
                EXPECT_NEAR(
                    bar.itemDelegate()->sizeHint(option, bar.IndexOf({g, i})).width(),
                    plain.itemDelegate()->sizeHint(plainOption, plain.indexFromItem(plainRow)).width(), 2)
                    << what;
            }
        }
    }
}

// New contents replace all that was shown: every group open again, in their order, with their items, each row
// right below the one before; no row current or hot, no marks until they are given out again. Null contents
// leave the bar empty.
TEST(NavBarContents, NewContentsShowOpenWithNothingLeftOfTheOldOnes) {
    EnsureApplication();
    TNavBar bar;
    bar.resize(300, 400);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Each row as +caption (an open group), -caption (a closed one) or caption (an item); a row that does not
    // start right below the one before it is marked with a !.
    const auto shown = [&] {
        QStringList rows;
        int bottom = -1;
        const auto add = [&](const TNavBarLink& link, const QString& shown) {
            const QRect rect = bar.LinkRect(link);
            rows << (rect.top() == bottom + 1 ? shown : "!" + shown);
            bottom = rect.bottom();
        };
        for (int g = 0; g < bar.model()->rowCount(); ++g) {
            add({g}, (bar.IsGroupOpen(g) ? "+" : "-") + Caption(bar, {g}));
            for (int i = 0; bar.IsGroupOpen(g) && i < bar.model()->rowCount(bar.IndexOf({g})); ++i)
                add({g, i}, Caption(bar, {g, i}));
        }
        return rows.join(QStringLiteral(" | ")).toStdString();
    };
    const std::vector<TCaptions::TGroup> groups = {
        {QStringLiteral("Prodaja"), {QStringLiteral("Računi"), QStringLiteral("Blagajna")}},
        {QStringLiteral("Prazna"), {}},
        {QStringLiteral("Skladište"), {QStringLiteral("Zalihe")}},
    };

    bar.SetContents(std::make_shared<TCaptions>(std::vector<TCaptions::TGroup>{
        {QStringLiteral("Stara"), {QStringLiteral("Nestaje"), QStringLiteral("Druga")}},
        {QStringLiteral("Prodaja"), {QStringLiteral("Računi"), QStringLiteral("Blagajna")}},
        {QStringLiteral("Treća"), {QStringLiteral("Zalihe")}}}));
    bar.SetMarkSource([](const TNavBarLink&) { return TNavBarMark{{}, QStringLiteral("oznaka"), true}; });
    bar.MarksChanged();
    bar.SetGroupOpen(0, false);
    bar.setFocus();
    bar.SetCurrentLink({1, 1});
    QCoreApplication::processEvents();
    const QPoint hot = bar.LinkRect({1, 0}).center();
    QTest::mouseMove(bar.viewport(), hot + QPoint(1, 0));
    QTest::mouseMove(bar.viewport(), hot);
    ASSERT_EQ(bar.HotLink(), (TNavBarLink{1, 0}));
    ASSERT_EQ(Hint(bar, {1, 0}), "oznaka");
    ASSERT_EQ(shown(), "-Stara | +Prodaja | Računi | Blagajna | +Treća | Zalihe");

    bar.SetContents(std::make_shared<TCaptions>(groups));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), "+Prodaja | Računi | Blagajna | +Prazna | +Skladište | Zalihe");
    EXPECT_EQ(bar.CurrentLink(), std::nullopt);
    EXPECT_EQ(bar.HotLink(), std::nullopt);
    EXPECT_EQ(Hint(bar, {0, 0}), "Računi");
    EXPECT_FALSE(bar.IndexOf({0, 0}).data(Qt::FontRole).value<QFont>().italic());
    EXPECT_EQ(bar.LinkAt(bar.LinkRect({2, 0}).center()), (TNavBarLink{2, 0}));
    EXPECT_FALSE(bar.IndexOf({1, 0}).isValid()); // not in the bar
    EXPECT_FALSE(bar.IndexOf({3}).isValid());

    bar.SetContents(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.model()->rowCount(), 0);
    EXPECT_EQ(bar.Contents(), nullptr);
    EXPECT_FALSE(bar.LinkAt(hot));
}

// A bar of twenty thousand items asks for the captions of the rows it shows, not of all: once shown, after
// its marks change, with a hint asked for, and scrolled to its end.
TEST(NavBarContents, CaptionsAreAskedOnlyForTheRowsOnScreen) {
    EnsureApplication();
    std::vector<TCaptions::TGroup> groups;
    for (int g = 0; g < 100; ++g) {
        QStringList items;
        for (int i = 0; i < 200; ++i)
            items << QStringLiteral("Aplikacija %1.%2").arg(g).arg(i);
        groups.push_back({QStringLiteral("Grupa %1").arg(g), items});
    }
    const auto contents = std::make_shared<TCaptions>(groups);
    TNavBar bar;
    bar.SetMarkSource([](const TNavBarLink&) { return TNavBarMark{}; });
    bar.resize(300, 400);
    bar.SetContents(contents);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const auto seen = [&] {
        QCoreApplication::processEvents();
        bar.viewport()->repaint();
    };
    seen();
    // The view measures the rows it shows, and those at the end that fit on a screen to know how far the
    // bar scrolls: twice a screenful of rows at most, each asked a few times.
    const int onScreen = bar.viewport()->height() / bar.LinkRect({0, 0}).height() + 1;
    const auto expectFew = [&](const char* when) {
        EXPECT_LE(static_cast<int>(contents->Asked.size()), 2 * onScreen) << when;
        EXPECT_LE(contents->ItemCaptionCalls, 8 * onScreen) << when;
    };
    EXPECT_TRUE(contents->Asked.contains({0, 0}));
    expectFew("shown");

    contents->Asked.clear();
    contents->ItemCaptionCalls = 0;
    bar.MarksChanged();
    seen();
    EXPECT_EQ(Hint(bar, {0, 3}), "Aplikacija 0.3");
    expectFew("after the marks changed");

    contents->Asked.clear();
    contents->ItemCaptionCalls = 0;
    bar.scrollToBottom();
    seen();
    EXPECT_TRUE(contents->Asked.contains({99, 199}));
    EXPECT_FALSE(contents->Asked.contains({50, 0}));
    expectFew("at the end");
}

// Marks after the bar is shown lay its rows out again: a row whose mark brings a picture taller than its
// text takes its new height, and the rows below it move down by as much.
TEST(NavBarMarks, ARowWhoseMarkMakesItTallerMovesTheRowsBelow) {
    EnsureApplication();
    TNavBar bar;
    bar.resize(300, 400);
    bar.setIconSize(QSize(64, 64));
    bar.SetContents(SalesGroup(30));
    QPixmap picture(64, 64);
    picture.fill(Qt::red);
    bar.SetMarkSource([&](const TNavBarLink& link) {
        return link.Item == 3 ? TNavBarMark{QIcon(picture), {}, false} : TNavBarMark{};
    });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const int height = bar.LinkRect({0, 3}).height();
    const int top = bar.LinkRect({0, 4}).top();

    bar.MarksChanged();
    const int grown = bar.LinkRect({0, 3}).height() - height;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(bar.LinkRect({0, 4}).top(), top + grown);
}

// Rows ask for their marks only once marks are out, and only when someone sees them: a bar of thousands of
// rows asks for the few on screen, a row scrolled to asks for its own, and every row asks again after the
// marks change.
TEST(NavBarMarks, RowsAskForTheirMarksWhenSeenAndAgainAfterAChange) {
    EnsureApplication();
    TNavBar bar;
    bar.resize(300, 400);
    const auto contents = SalesGroup(2000);
    const QStringList& items = contents->Groups.front().Items;
    bar.SetContents(contents);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    QStringList asked;
    QString said = QStringLiteral("prvo");
    bar.SetMarkSource([&](const TNavBarLink& link) {
        const QString caption = items.at(link.Item);
        asked << caption;
        return TNavBarMark{QIcon(picture), said + " " + caption, true};
    });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const auto seen = [&] {
        QCoreApplication::processEvents();
        bar.viewport()->repaint();
    };
    const auto icon = [&](const TNavBarLink& link) {
        return bar.IndexOf(link).data(Qt::DecorationRole).value<QIcon>();
    };
    seen();
    const TNavBarLink first{0, 0};
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(Hint(bar, first), "Aplikacija 0");
    EXPECT_TRUE(icon(first).isNull());
    const int plainHeight = bar.LinkRect(first).height();

    bar.MarksChanged();
    seen();
    EXPECT_TRUE(asked.contains("Aplikacija 0"));
    EXPECT_LT(asked.size(), 100);
    EXPECT_EQ(Hint(bar, first), "prvo Aplikacija 0");
    EXPECT_FALSE(icon(first).isNull());
    EXPECT_TRUE(bar.IndexOf(first).data(Qt::FontRole).value<QFont>().italic());
    EXPECT_GE(bar.LinkRect(first).height(), plainHeight);

    const TNavBarLink middle{0, 1000};
    EXPECT_FALSE(asked.contains("Aplikacija 1000"));
    bar.scrollTo(bar.IndexOf(middle));
    seen();
    EXPECT_TRUE(asked.contains("Aplikacija 1000"));
    EXPECT_EQ(asked.count("Aplikacija 1000"), 1);

    said = QStringLiteral("drugo");
    bar.MarksChanged();
    seen();
    EXPECT_EQ(asked.count("Aplikacija 1000"), 2);
    EXPECT_EQ(Hint(bar, middle), "drugo Aplikacija 1000");
    EXPECT_EQ(Hint(bar, {0}), "Prodaja"); // groups carry no marks
}

// The bar's contents over a company: its groups in order, each with its applications, and no application
// for a group's own row or a row outside them.
TEST(ApplicationDictionaryOfACompany, MapsEachItemToItsApplicationAndNothingElse) {
    TlnCompanyList companies;
    TlnCompany* company = companies.AddCompany(QStringLiteral("Alfa"));
    TlnGroup* finance = company->Groups().AddGroup(QStringLiteral("Financije"));
    TlnApplication* ledger = finance->Applications().AddApplication(QStringLiteral("Knjiga"));
    TlnApplication* cash = finance->Applications().AddApplication(QStringLiteral("Blagajna"));
    company->Groups().AddGroup(QStringLiteral("Prazna"));
    TlnApplication* stock = company->Groups()
                                .AddGroup(QStringLiteral("Skladište"))
                                ->Applications()
                                .AddApplication(QStringLiteral("Zalihe"));

    const TApplicationDictionary dictionary(company);
    EXPECT_EQ(dictionary.size(), 3u);
    ASSERT_EQ(dictionary.GroupCount(), 3);
    EXPECT_EQ(dictionary.GroupCaption(2), "Skladište");
    EXPECT_EQ(dictionary.ItemCount(0), 2);
    EXPECT_EQ(dictionary.ItemCount(1), 0);
    EXPECT_EQ(dictionary.ItemCaption(0, 1), "Blagajna");
    const std::pair<TNavBarLink, TlnApplication*> links[] = {
        {{0, 0}, ledger},  {{0, 1}, cash},    {{2, 0}, stock},    {{0}, nullptr},     {{0, 2}, nullptr},
        {{1, 0}, nullptr}, {{3, 0}, nullptr}, {{-1, 0}, nullptr}, {{2, -2}, nullptr},
    };
    for (const auto& [link, app] : links)
        EXPECT_EQ(dictionary.Application(link), app) << link.Group << "." << link.Item;

    const TApplicationDictionary none(nullptr);
    EXPECT_EQ(none.GroupCount(), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.Application({0, 0}), nullptr);
}
