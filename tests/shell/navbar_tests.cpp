#include "NavBar.h"
#include "Ribbon.h"
#include "ShellFixture.h"
#include "lnClasses.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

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

    QTreeWidgetItem* Group(int i) const { return Bar->topLevelItem(i); }
    QTreeWidgetItem* Item(int group) const { return Group(group)->child(0); }
    QPoint Centre(QTreeWidgetItem* item) const { return Bar->visualItemRect(item).center(); }
    const TlnApplication* AppOf(QTreeWidgetItem* item) const {
        return Window->ApplicationDictionary()->at(item);
    }
    void Click(QTreeWidgetItem* item) {
        QTest::mouseClick(Bar->viewport(), Qt::LeftButton, {}, Centre(item));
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
    ASSERT_EQ(Bar->topLevelItemCount(), 2);
    EXPECT_EQ(Item(0)->text(0), "Zalihe");
    EXPECT_EQ(Item(1)->text(0), "Zalihe");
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
    EXPECT_FALSE(Group(0)->isExpanded());
    EXPECT_TRUE(Services.Runs.empty());
    Click(Group(0));
    EXPECT_TRUE(Group(0)->isExpanded());

    Bar->setFocus();
    Bar->setCurrentItem(Group(0));
    QTest::keyClick(Bar, Qt::Key_Down);
    EXPECT_EQ(Bar->currentItem(), Item(0));
    QTest::keyClick(Bar, Qt::Key_Return);
    QTest::keyClick(Bar, Qt::Key_Down);
    QTest::keyClick(Bar, Qt::Key_Down);
    EXPECT_EQ(Bar->currentItem(), Item(1));
    QTest::keyClick(Bar, Qt::Key_Enter);
    EXPECT_EQ(Services.Runs, (std::vector<const TlnApplication*>{AppOf(Item(0)), AppOf(Item(1))}));

    Bar->setCurrentItem(Group(1));
    QTest::keyClick(Bar, Qt::Key_Return);
    EXPECT_FALSE(Group(1)->isExpanded());
    EXPECT_EQ(Services.Runs.size(), 2u);
}

TEST_F(NavBar, ContextMenuOpensOnlyOnTheItemUnderTheMouse) {
    const QPoint item = Centre(Item(1));
    const QPoint otherItem = Centre(Item(0));
    const QPoint header = Centre(Group(0));
    const QPoint empty(5, Bar->viewport()->height() - 3);
    ASSERT_EQ(Bar->itemAt(empty), nullptr);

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
    for (const QString& groupCaption : {QStringLiteral("Prodaja"), QString::fromUtf8("Računi")}) {
        QTreeWidgetItem* group = bar.AddGroup(groupCaption);
        auto* plainGroup = new QTreeWidgetItem(&plain, QStringList{groupCaption});
        for (const QString& caption : captions) {
            bar.AddItem(group, caption);
            new QTreeWidgetItem(plainGroup, QStringList{caption});
        }
    }
    bar.resize(300, 600);
    plain.resize(300, 600);
    bar.expandAll();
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
            const QTreeWidgetItem* group = bar.topLevelItem(g);
            const QTreeWidgetItem* plainGroup = plain.topLevelItem(g);
            EXPECT_EQ(bar.visualItemRect(group).height(), plain.visualItemRect(plainGroup).height() + 12)
                << group->text(0).toStdString() << " at " << pointSize;
            for (int i = 0; i < group->childCount(); ++i) {
                const QTreeWidgetItem* row = group->child(i);
                const QTreeWidgetItem* plainRow = plainGroup->child(i);
                const std::string what = row->text(0).toStdString() + " at " + std::to_string(pointSize);
                EXPECT_EQ(bar.visualItemRect(row).height(), plain.visualItemRect(plainRow).height() + 8)
                    << what;
                QStyleOptionViewItem option;
                option.initFrom(&bar);
                option.widget = &bar;
                QStyleOptionViewItem plainOption;
                plainOption.initFrom(&plain);
                plainOption.widget = &plain;
                EXPECT_NEAR(
                    bar.itemDelegate()->sizeHint(option, bar.indexFromItem(row)).width(),
                    plain.itemDelegate()->sizeHint(plainOption, plain.indexFromItem(plainRow)).width(), 2)
                    << what;
            }
        }
    }
}

// A bar filled while its updates are suspended shows the same as one filled item by item: every group open,
// in the order added, with its items; a clearing in between drops what came before it, and only the
// outermost end of nested updates shows the groups.
TEST(NavBarFill, GroupsAddedDuringAnUpdateShowAsWhenAddedOneByOne) {
    EnsureApplication();
    TNavBar bar, reference;
    for (TNavBar* b : {&bar, &reference}) {
        b->resize(300, 400);
        b->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
    }
    const auto shown = [](const TNavBar& b) {
        QStringList rows;
        for (int g = 0; g < b.topLevelItemCount(); ++g) {
            const QTreeWidgetItem* group = b.topLevelItem(g);
            rows << (group->isExpanded() ? "+" : "-") + group->text(0) + " " +
                        QString::number(b.visualItemRect(group).top());
            for (int i = 0; i < group->childCount(); ++i)
                rows << group->child(i)->text(0) + " " +
                            QString::number(b.visualItemRect(group->child(i)).top());
        }
        return rows.join(QStringLiteral(" | ")).toStdString();
    };
    QTreeWidgetItem* refSales = reference.AddGroup(QStringLiteral("Prodaja"));
    reference.AddItem(refSales, QStringLiteral("Računi"));
    reference.AddItem(refSales, QStringLiteral("Blagajna"));
    reference.AddGroup(QStringLiteral("Prazna"));
    reference.AddItem(reference.AddGroup(QStringLiteral("Skladište")), QStringLiteral("Zalihe"));

    bar.AddItem(bar.AddGroup(QStringLiteral("Stara")), QStringLiteral("Nestaje"));
    {
        TNavBarUpdate outer(bar);
        bar.Clear();
        bar.AddItem(bar.AddGroup(QStringLiteral("Odbačena")), QStringLiteral("Nestaje"));
        bar.Clear();
        QTreeWidgetItem* sales = bar.AddGroup(QStringLiteral("Prodaja"));
        {
            TNavBarUpdate inner(bar);
            bar.AddItem(sales, QStringLiteral("Računi"));
            bar.AddGroup(QStringLiteral("Prazna"));
        }
        EXPECT_EQ(bar.topLevelItemCount(), 0);
        bar.AddItem(bar.AddGroup(QStringLiteral("Skladište")), QStringLiteral("Zalihe"));
        bar.AddItem(sales, QStringLiteral("Blagajna"));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(bar), shown(reference));
    EXPECT_EQ(bar.topLevelItemCount(), 3);
    EXPECT_TRUE(bar.updatesEnabled());
    QTreeWidgetItem* stock = bar.topLevelItem(2)->child(0);
    EXPECT_EQ(bar.LinkAt(bar.visualItemRect(stock).center()), stock);
}

// Marking rows after the bar is shown lays them out again: a row whose font grows takes its new height, and
// the rows below it move down by as much.
TEST(NavBarFill, ARowWhoseFontGrowsTakesItsNewHeightAndMovesTheRowsBelow) {
    EnsureApplication();
    TNavBar bar;
    bar.resize(300, 400);
    QTreeWidgetItem* group = bar.AddGroup(QStringLiteral("Prodaja"));
    for (int i = 0; i < 30; ++i)
        bar.AddItem(group, QStringLiteral("Aplikacija %1").arg(i));
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTreeWidgetItem* changed = group->child(3);
    QTreeWidgetItem* below = group->child(4);
    const int height = bar.visualItemRect(changed).height();
    const int top = bar.visualItemRect(below).top();

    QFont big = changed->font(0);
    big.setPointSize(big.pointSize() * 3);
    changed->setFont(0, big);
    const int grown = bar.visualItemRect(changed).height() - height;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(bar.visualItemRect(below).top(), top + grown);
}

// Rows ask for their marks only once marks are out, and only when someone sees them: a bar of thousands of
// rows asks for the few on screen, a row scrolled to asks for its own, and every row asks again after the
// marks change. What is set on a row itself comes first.
TEST(NavBarMarks, RowsAskForTheirMarksWhenSeenAndAgainAfterAChange) {
    EnsureApplication();
    TNavBar bar;
    bar.resize(300, 400);
    QTreeWidgetItem* group = bar.AddGroup(QStringLiteral("Prodaja"));
    for (int i = 0; i < 2000; ++i)
        bar.AddItem(group, QStringLiteral("Aplikacija %1").arg(i));
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    QStringList asked;
    QString said = QStringLiteral("prvo");
    bar.SetMarkSource([&](const QTreeWidgetItem* item) {
        asked << item->text(0);
        return TNavBarMark{QIcon(picture), said + " " + item->text(0), true};
    });
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const auto seen = [&] {
        QCoreApplication::processEvents();
        bar.viewport()->repaint();
    };
    seen();
    QTreeWidgetItem* first = group->child(0);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(first->toolTip(0), "Aplikacija 0");
    EXPECT_TRUE(first->icon(0).isNull());
    const int plainHeight = bar.visualItemRect(first).height();

    bar.MarksChanged();
    seen();
    EXPECT_TRUE(asked.contains("Aplikacija 0"));
    EXPECT_LT(asked.size(), 100);
    EXPECT_EQ(first->toolTip(0), "prvo Aplikacija 0");
    EXPECT_FALSE(first->icon(0).isNull());
    EXPECT_TRUE(first->font(0).italic());
    EXPECT_GE(bar.visualItemRect(first).height(), plainHeight);
    group->child(1)->setToolTip(0, QStringLiteral("vlastiti"));
    EXPECT_EQ(group->child(1)->toolTip(0), "vlastiti");

    QTreeWidgetItem* middle = group->child(1000);
    EXPECT_FALSE(asked.contains("Aplikacija 1000"));
    bar.scrollToItem(middle);
    seen();
    EXPECT_TRUE(asked.contains("Aplikacija 1000"));
    EXPECT_EQ(asked.count("Aplikacija 1000"), 1);

    said = QStringLiteral("drugo");
    bar.MarksChanged();
    seen();
    EXPECT_EQ(asked.count("Aplikacija 1000"), 2);
    EXPECT_EQ(middle->toolTip(0), "drugo Aplikacija 1000");
    EXPECT_EQ(group->toolTip(0), "Prodaja"); // groups carry no marks
}
