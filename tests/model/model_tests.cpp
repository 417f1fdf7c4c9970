#include "lnClasses.h"

#include <gtest/gtest.h>

namespace {

QStringList Names(const TlnCompanyList& list) {
    QStringList out;
    for (const TlnCompany* c : list)
        out << c->Name();
    return out;
}

template <class E, class F> QString MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace

TEST(Model, DuplicateNamesIgnoreCaseOfAllLettersButNotSpaces) {
    struct Case {
        const char* first;
        const char* second;
        bool duplicate;
    } cases[] = {
        {"ACME", "acme", true},       {"Šibenik", "šibenik", true}, {"ČAKOVEC", "čakovec", true},
        {"ACME", "ACME ", false},     {" ACME", "ACME", false},     {"", "", true},
        {"Straße", "STRASSE", false}, // one letter against two is not a case difference
    };
    for (const Case& c : cases) {
        TlnCompanyList list;
        const QString first = QString::fromUtf8(c.first), second = QString::fromUtf8(c.second);
        list.AddCompany(first);
        if (c.duplicate) {
            EXPECT_EQ(MessageOf<EDuplicateCompanyName>([&] { list.AddCompany(second); }),
                      QStringLiteral("Firma %1 već postoji").arg(second))
                << c.first << "/" << c.second;
            EXPECT_EQ(list.Count(), 1);
        } else {
            list.AddCompany(second);
            EXPECT_EQ(Names(list), QStringList({first, second}));
        }
        EXPECT_EQ(lnSameName(first, second), c.duplicate) << c.first << "/" << c.second;
    }
}

// ASCII names are folded without Unicode's tables; the key must still be the full case folding.
TEST(Model, NameKeyIsTheUnicodeCaseFolding) {
    // Non-ASCII letters among ASCII ones, the Kelvin sign among them, which folds to an ASCII letter.
    const char* names[] = {"Aplikacija 0_0", "acme",        "ZAGREB@[`{~\x7f", "",        "Šibenik",
                           "ACME µ",         "\u212AELVIN", "Straße",          "İstanbul"};
    for (const char* name : names) {
        const QString text = QString::fromUtf8(name);
        EXPECT_EQ(lnNameKey(text), text.toCaseFolded()) << name;
    }
}

TEST(Model, EachListRaisesItsOwnDuplicateWithTheNameAsPassed) {
    TlnCompanyList companies;
    TlnCompany* c = companies.AddCompany("ACME");
    c->Groups().AddGroup("Financije");
    EXPECT_EQ(MessageOf<EDuplicateGroupName>([&] { c->Groups().AddGroup("FINANCIJE"); }),
              QString::fromUtf8("Grupa FINANCIJE već postoji"));
    TlnGroup* g = c->Groups().GetItem(0);
    g->Applications().AddApplication("Knjiga");
    EXPECT_EQ(MessageOf<EDuplicateApplicationName>([&] { g->Applications().AddApplication("knjiga"); }),
              QString::fromUtf8("Aplikacija knjiga već postoji"));
    // The duplicates are catalogue errors, all of one family.
    EXPECT_THROW(companies.AddCompany("acme"), ElnException);
    EXPECT_EQ(c->Groups().Count(), 1);
    EXPECT_EQ(g->Applications().Count(), 1);
}

TEST(Model, ListsKeepOrderAndDeleteByIdentity) {
    TlnCompanyList list, other;
    EXPECT_EQ(Names(list), QStringList()); // an empty list enumerates nothing
    TlnCompany* a = list.AddCompany("A");
    TlnCompany* b = list.AddCompany("B");
    list.AddCompany("C");
    TlnCompany* foreign = other.AddCompany("B");

    EXPECT_EQ(list.DeleteCompany(foreign), -1); // same name, other list
    EXPECT_EQ(other.Count(), 1);
    EXPECT_EQ(foreign->Name(), "B"); // still alive (ASan would catch a use after free)
    EXPECT_EQ(list.DeleteCompany(nullptr), -1);

    EXPECT_EQ(list.DeleteCompany(b), 1);
    EXPECT_EQ(Names(list), QStringList({"A", "C"}));
    EXPECT_EQ(list.FindCompany("b"), nullptr);
    EXPECT_EQ(list.DeleteCompany(a), 0);
    list.AddCompany("A"); // appended at the end, after the deletion
    EXPECT_EQ(Names(list), QStringList({"C", "A"}));
    EXPECT_EQ(list.GetItem(1)->Name(), "A");
    EXPECT_THROW(list.GetItem(2), EListError);
    EXPECT_THROW(list.GetItem(-1), EListError);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindCompany("A"), nullptr);
    EXPECT_NO_THROW(list.AddCompany("A"));
}

TEST(Model, CompaniesDeletedTogetherByNameInAnySpelling) {
    TlnCompanyList list;
    // Long enough for finds to go through the map, which must forget the deleted ones.
    for (int i = 0; i < 40; ++i)
        list.AddCompany(QStringLiteral("Firma %1").arg(i));
    EXPECT_EQ(list.DeleteCompanies({"Firma 0", "FIRMA 7", "firma 39", "Nema"}), 3);
    EXPECT_EQ(list.Count(), 37);
    for (const char* gone : {"Firma 0", "Firma 7", "Firma 39"})
        EXPECT_EQ(list.FindCompany(gone), nullptr) << gone;
    EXPECT_EQ(list.GetItem(0)->Name(), "Firma 1");
    EXPECT_EQ(list.FindCompany("firma 8"), list.GetItem(6));
    EXPECT_EQ(list.DeleteCompanies({}), 0);
    EXPECT_NO_THROW(list.AddCompany("Firma 7"));
}

TEST(Model, FindSeesRenamesAndReturnsTheFirstMatchInListOrder) {
    // Short lists are searched directly, long ones through a map: both must behave alike.
    for (const int filler : {0, 100}) {
        TlnGroupList groups;
        for (int i = 0; i < filler; ++i)
            groups.AddGroup(QStringLiteral("f%1").arg(i));
        TlnGroup* x = groups.AddGroup("X");
        TlnGroup* y = groups.AddGroup("Y");
        TlnGroup* z = groups.AddGroup("Z");
        // Renaming bypasses the duplicate check, but finds must follow the new names.
        z->SetName("x");
        EXPECT_EQ(groups.FindGroup("X"), x) << filler;
        x->SetName("Other");
        EXPECT_EQ(groups.FindGroup("X"), z) << filler;
        EXPECT_EQ(groups.FindGroup("other"), x) << filler;
        y->SetName("X");
        EXPECT_EQ(groups.FindGroup("x"), y) << filler; // y stands before z
        EXPECT_EQ(groups.DeleteGroup(y), filler + 1);
        EXPECT_EQ(groups.FindGroup("x"), z) << filler;
        EXPECT_EQ(groups.DeleteGroup(z), filler + 1);
        EXPECT_EQ(groups.FindGroup("x"), nullptr) << filler;
        EXPECT_NO_THROW(groups.AddGroup("X")) << filler;

        EXPECT_EQ(groups.FindOrAddGroup("OTHER"), x) << filler;
        EXPECT_EQ(x->Name(), "Other");
        TlnGroup* added = groups.FindOrAddGroup("New");
        EXPECT_EQ(groups.GetItem(groups.Count() - 1), added);
        EXPECT_THROW(groups.AddGroup("NEW"), EDuplicateGroupName) << filler;
        if (filler > 0) {
            EXPECT_EQ(groups.FindGroup("F7"), groups.GetItem(7));
            EXPECT_THROW(groups.AddGroup("F99"), EDuplicateGroupName);
        }
    }
    // A name shared while the list was short is still found after the first is deleted from the long list.
    TlnGroupList groups;
    TlnGroup* a = groups.AddGroup("A");
    groups.AddGroup("B")->SetName("a");
    for (int i = 0; i < 100; ++i)
        groups.AddGroup(QStringLiteral("f%1").arg(i));
    EXPECT_EQ(groups.DeleteGroup(a), 0);
    EXPECT_EQ(groups.FindGroup("A"), groups.GetItem(0));
    EXPECT_EQ(groups.GetItem(0)->Name(), "a");
}

// A reader that knows its names are distinct adds without looking; the list must find and check them as if
// they had been added one by one, short or long.
TEST(Model, ApplicationsAddedUncheckedAreFoundAndGuardAgainstDuplicates) {
    for (const int count : {3, 30}) {
        TlnApplicationList list;
        for (int i = 0; i < count; ++i)
            list.AddApplicationUnchecked(QStringLiteral("Aplikacija %1").arg(i));
        EXPECT_EQ(list.FindApplication("APLIKACIJA 2"), list.GetItem(2)) << count;
        EXPECT_THROW(list.AddApplication("aplikacija 1"), EDuplicateApplicationName) << count;
        list.DeleteApplication(list.GetItem(1));
        EXPECT_EQ(list.FindApplication("Aplikacija 1"), nullptr) << count;
        EXPECT_NO_THROW(list.AddApplication("aplikacija 1")) << count;
        EXPECT_EQ(list.FindApplication("Aplikacija 1"), list.GetItem(count - 1)) << count;
    }
}

TEST(Model, RemoteDirectoryRule) {
    struct Case {
        const char* fileName;
        const char* stored;
        const char* expected; // nullptr: nothing to derive from
    } cases[] = {
        {R"(..\..\Apps\Ledger\ledger.exe)", "", "Apps/"},
        {R"(Apps\ledger.exe)", "", "Apps/"},
        {"ledger.exe", "", "ledger.exe/"},
        {R"(.\Apps\x.exe)", "", "./"},
        {R"(\Apps\x.exe)", "", "/"},
        {R"(..\\Apps\x.exe)", "", "/"},                  // two backslashes meet: an empty piece
        {R"(.. \Apps\x.exe)", "", ".. /"},               // nothing is trimmed
        {"Apps/Ledger/x.exe", "", "Apps/Ledger/x.exe/"}, // forward slashes do not split
        {R"("My \Apps"\x.exe)", "", "My /Apps/"},
        {R"("a""b"\x.exe)", "", "a\"b/"},
        {R"(".."\Apps\x.exe)", "", "Apps/"},
        {R"("..".exe\x)", "", ".exe/"}, // text after the closing quote is a piece of its own
        {R"(..\)", "", "/"},
        {"whatever", R"(Apps\Ledger)", "Apps/Ledger"},
        {"", "", nullptr},
        {"..", "", nullptr},
        {R"(..\..)", "", nullptr},
        {R"("..")", "", nullptr},
    };
    for (const Case& c : cases) {
        TlnApplication a;
        a.SetFileName(QString::fromUtf8(c.fileName));
        a.SetRSyncRemoteDirectory(QString::fromUtf8(c.stored));
        if (c.expected)
            EXPECT_EQ(a.RSyncRemoteDirectory(), QString::fromUtf8(c.expected)) << c.fileName;
        else
            EXPECT_THROW(a.RSyncRemoteDirectory(), EListError) << c.fileName;
    }
}

TEST(Model, LocalDirectoryRule) {
    struct Case {
        const char* fileName;
        const char* stored;
        const char* expected;
    } cases[] = {
        {R"(..\Apps\Ledger\ledger.exe)", "", "../Apps/Ledger/"},
        {"ledger.exe", "", ""},
        {"C:ledger.exe", "", "C:"},
        {R"(C:\x\y.exe)", "", "C:/x/"},
        {R"(a\b:c.exe)", "", "a/b:"},
        {"https://host/app", "", "https:"},
        {"x.exe", R"(D:\Local\)", "D:/Local/"},
    };
    for (const Case& c : cases) {
        TlnApplication a;
        a.SetFileName(QString::fromUtf8(c.fileName));
        a.SetRSyncLocalDirectory(QString::fromUtf8(c.stored));
        EXPECT_EQ(a.RSyncLocalDirectory(), QString::fromUtf8(c.expected)) << c.fileName;
    }
}

TEST(Model, CopyFromCopiesByValueWithEffectiveRemoteDirectory) {
    TlnCompanyList list;
    TlnCompany* src = list.AddCompany("Predložak");
    src->SetUDL("udl-1");
    TlnGroup* g = src->Groups().AddGroup("Financije");
    TlnApplication* a = g->Applications().AddApplication("Knjiga");
    a->SetFileName(R"(..\Apps\Ledger\ledger.exe)");
    a->SetParameters("-m");
    a->SetRSyncLocalDirectory("ignored/");
    src->Groups().AddGroup("Prazna");

    TlnCompany* dst = list.AddCompany("Primjer");
    dst->CopyFrom(src);
    src->SetUDL("changed");
    a->SetFileName("changed.exe");
    EXPECT_EQ(a->RSyncRemoteDirectory(), "changed.exe/"); // derived anew from the new file name
    EXPECT_EQ(list.DeleteCompany(src), 0);

    EXPECT_EQ(dst->Name(), "Primjer");
    EXPECT_EQ(dst->UDL(), "udl-1");
    ASSERT_EQ(dst->Groups().Count(), 2);
    EXPECT_EQ(dst->Groups().GetItem(1)->Name(), "Prazna");
    const TlnApplication* c = dst->Groups().GetItem(0)->Applications().GetItem(0);
    EXPECT_EQ(c->Name(), "Knjiga");
    EXPECT_EQ(c->FileName(), R"(..\Apps\Ledger\ledger.exe)");
    EXPECT_EQ(c->Parameters(), "-m");
    EXPECT_EQ(c->RSyncRemoteDirectory(), "Apps/");
    EXPECT_EQ(c->RSyncLocalDirectory(), "../Apps/Ledger/"); // derived again, not copied
    // The stored value is the derived one: a later file name change no longer moves it.
    const_cast<TlnApplication*>(c)->SetFileName("other.exe");
    EXPECT_EQ(c->RSyncRemoteDirectory(), "Apps/");
}

TEST(Model, CopyFromEdgeCases) {
    TlnCompanyList list;
    TlnCompany* c = list.AddCompany("C");
    c->SetUDL("own");
    c->CopyFrom(nullptr);
    EXPECT_EQ(c->UDL(), "own");
    c->CopyFrom(c); // no groups: nothing happens
    EXPECT_EQ(c->Groups().Count(), 0);
    c->Groups().AddGroup("G");
    EXPECT_THROW(c->CopyFrom(c), EDuplicateGroupName);
    EXPECT_EQ(c->Groups().Count(), 1);

    // A clash stops the copy; what was copied before stays.
    TlnCompany* src = list.AddCompany("S");
    src->SetUDL("src");
    src->Groups().AddGroup("A")->Applications().AddApplication("a1")->SetFileName("x.exe");
    src->Groups().AddGroup("g");
    src->Groups().AddGroup("B");
    EXPECT_EQ(MessageOf<EDuplicateGroupName>([&] { c->CopyFrom(src); }), "Grupa g već postoji");
    EXPECT_EQ(c->UDL(), "src");
    ASSERT_EQ(c->Groups().Count(), 2);
    EXPECT_EQ(c->Groups().GetItem(1)->Name(), "A");
    EXPECT_EQ(c->Groups().GetItem(1)->Applications().Count(), 1);

    // An application with nothing to derive a remote directory from fails the copy.
    TlnCompany* bad = list.AddCompany("Bad");
    bad->Groups().AddGroup("G")->Applications().AddApplication("noname");
    TlnCompany* d = list.AddCompany("D");
    EXPECT_THROW(d->CopyFrom(bad), EListError);
}

TEST(Model, PendingApplicationsAreCountedUnbuiltAndBuiltOnceInOrder) {
    // Names a0, a1, ... from first on; throws on its first Fill when asked to.
    struct Contents : TlnGroupContents {
        Contents(int first, int count, bool failOnce) : First(first), N(count), FailOnce(failOnce) {}
        int Count() const override { return N; }
        void Fill(TlnApplicationList& list) const override {
            ++Fills;
            for (int i = First; i < First + N; ++i) {
                if (FailOnce && Fills == 1 && i == First + 1)
                    throw std::bad_alloc();
                list.AddApplicationUnchecked(QStringLiteral("a%1").arg(i));
            }
        }
        int First, N;
        bool FailOnce;
        mutable int Fills = 0;
    };
    TlnGroup group;
    group.Applications().AddApplication("a0");
    auto second = std::make_shared<Contents>(1, 2, false);
    auto third = std::make_shared<Contents>(3, 3, true);
    group.AddPending(second);
    group.AddPending(third);
    EXPECT_EQ(group.ApplicationCount(), 6);
    EXPECT_EQ(second->Fills, 0);

    // A failing build leaves the group as it was, and the next look builds it again.
    EXPECT_THROW(group.Applications(), std::bad_alloc);
    EXPECT_EQ(group.ApplicationCount(), 6);
    const TlnGroup& constGroup = group;
    ASSERT_EQ(constGroup.Applications().Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(group.Applications().GetItem(i)->Name(), QStringLiteral("a%1").arg(i));
    EXPECT_EQ(second->Fills, 2);
    EXPECT_EQ(third->Fills, 2);
    EXPECT_EQ(group.ApplicationCount(), 6);
    EXPECT_EQ(group.Applications().FindApplication("A4"), group.Applications().GetItem(4));
}
