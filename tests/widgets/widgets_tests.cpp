/*
 * Google Test cases for the widgets. They check the skin palettes, and how Skins::Apply and the
 * settings hooks push a skin and a font size to the whole application. They also check that the
 * base form sizes to its content and frees itself, and cover the message dialog's line splitting,
 * modal wait, growth and centring, the short drop-down's row requests, the about box and the saved
 * skin pictures. The helpers above the tests compute contrast, read an edit's lines and check
 * centring. Tests that close windows call GuiTest::FlushDeletes before they check that a QPointer
 * went null.
 */
#include "GuiTest.h"
#include "TempDir.h"

#include "ShortDropDown.h"
#include "Skins.h"
#include "dmuSettings.h"
#include "frmAboutBox.h"
#include "frmMessage.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

// Converts each sRGB channel to linear light and weights the three channels into one relative
// luminance, from 0 for black to 1 for white.
double Luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The ratio runs from 1 for equal colours to 21 for black on white, since (1 + 0.05) / (0 + 0.05)
// = 21. The lighter colour always goes on top, so argument order does not matter.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns one entry per text block, so an empty document still yields one empty line, because a
// document always has at least one block.
QStringList Lines(const QPlainTextEdit* edit) {
    QStringList lines;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

void ExpectCentredOnScreen(QWidget* window) {
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    const QPoint centre = window->frameGeometry().center();
    // A tolerance of 2 pixels in x plus y absorbs the rounding that comes from centring odd sizes
    // in integer coordinates.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2)
        << "window centre " << centre.x() << "," << centre.y() << " screen centre " << screenCentre.x() << ","
        << screenCentre.y();
}

// Samples the middle of the grabbed strip so that borders and edges do not decide the colour.
QColor StripPixel(TfmBaseForm* form) {
    const QImage strip = form->BaseRibbon()->grab().toImage();
    return strip.pixelColor(strip.width() / 2, strip.height() / 2);
}

// Restores the default skin when the scope ends, so a test that applies skins does not leave later
// tests in another look.
class SkinGuard {
public:
    ~SkinGuard() { Skins::Apply(Skins::DefaultName()); }
};

} // namespace

TEST(Skins, OffersTheTwentyNamesWithALightDefault) {
    const QStringList expected{"Black",           "Blue",       "Blueprint",   "Coffee",     "DarkSide",
                               "DevExpressStyle", "Foggy",      "GlassOceans", "Lilian",     "LiquidSky",
                               "McSkin",          "MoneyTwins", "Seven",       "SharpPlus",  "Silver",
                               "Springtime",      "Summer2008", "Valentine",   "Whiteprint", "Xmas2008Blue"};
    EXPECT_EQ(Skins::Names(), expected);
    EXPECT_EQ(Skins::DefaultName(), QStringLiteral("DevExpressStyle"));
    EXPECT_FALSE(Skins::IsDark(Skins::DefaultName()));
    EXPECT_TRUE(Skins::IsDark(QStringLiteral("Black")));
    EXPECT_TRUE(Skins::IsDark(QStringLiteral("DarkSide")));
    // Skin names are case-sensitive: "Black" is dark but "black" is not known at all.
    EXPECT_FALSE(Skins::IsKnown(QStringLiteral("black")));
}

TEST(Skins, EveryLookIsReadableAndTheDarkOnesAreReallyDark) {
    // Each skin adds its window, highlight and strip colours as one tuple. Two skins that match in
    // all three collapse into one entry and make the count at the end fall short.
    std::set<std::tuple<QRgb, QRgb, QRgb>> distinct;
    for (const QString& name : Skins::Names()) {
        SCOPED_TRACE(name.toStdString());
        const QPalette p = Skins::Palette(name);
        // Body text needs a ratio of 7, while buttons, selections and disabled text get lower
        // floors.
        EXPECT_GE(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)), 7.0);
        EXPECT_GE(Contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)), 7.0);
        EXPECT_GE(Contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), 4.5);
        EXPECT_GE(Contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 4.5);
        // Disabled text must still be told apart from the background, and from enabled text.
        EXPECT_GE(Contrast(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Button)),
                  1.8);
        // Disabled button text must differ from enabled text, not only stand out from the button.
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::ButtonText));
        // A dark skin needs near-black window and base colours. A light skin needs bright ones.
        if (Skins::IsDark(name)) {
            EXPECT_LT(Luminance(p.color(QPalette::Window)), 0.05);
            EXPECT_LT(Luminance(p.color(QPalette::Base)), 0.05);
            EXPECT_LT(Luminance(p.color(QPalette::Button)), 0.08);
        } else {
            EXPECT_GT(Luminance(p.color(QPalette::Window)), 0.6);
            EXPECT_GT(Luminance(p.color(QPalette::Base)), 0.8);
        }
        EXPECT_TRUE(Skins::StripColour(name).isValid());
        distinct.insert({p.color(QPalette::Window).rgb(), p.color(QPalette::Highlight).rgb(),
                         Skins::StripColour(name).rgb()});
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(Skins::Names().size())) << "two skins look the same";
}

// Unknown names, the empty name and a wrong letter case all end up in the default skin. Each case
// checks the application palette, a widget made before Apply, and that the style is Fusion.
TEST(Skins, ApplyChangesTheWholeApplicationAndFallsBackForUnknownNames) {
    SkinGuard guard;
    QWidget existing;
    const struct {
        const char* Stored;
        const char* InEffect;
    } cases[] = {{"Black", "Black"},       {"Seven", "Seven"},
                 {"DarkSide", "DarkSide"}, {"Nepoznata", "DevExpressStyle"},
                 {"", "DevExpressStyle"},  {"darkside", "DevExpressStyle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        Skins::Apply(QString::fromUtf8(c.Stored));
        const QPalette expected = Skins::Palette(QString::fromUtf8(c.InEffect));
        EXPECT_EQ(Skins::Current(), QString::fromUtf8(c.InEffect));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), expected.color(QPalette::Window));
        // The widget made before the loop shows that Apply reaches windows that already exist, not
        // only new ones.
        EXPECT_EQ(existing.palette().color(QPalette::Base), expected.color(QPalette::Base));
        EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    }
}

TEST(Skins, SettingsApplySkinAndFontSizeAtOnce) {
    SkinGuard guard;
    const QFont original = QApplication::font();
    QLabel existing(QStringLiteral("čćšžđ"));
    TestDir dir;
    // The hooks must be installed before the setters are called, or SetSkinName and SetFontSize
    // would only store values. The settings files live in a temporary folder.
    Skins::InstallSettingsHooks();
    {
        TSettings settings(TSettingsLocations{dir.File("postavke_lokalno.xml"), dir.File("settings.xml")});

        settings.SetSkinName(QStringLiteral("DarkSide"));
        EXPECT_EQ(Skins::Current(), QStringLiteral("DarkSide"));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  Skins::Palette(QStringLiteral("DarkSide")).color(QPalette::Window));

        // The stored name stays as given even though the skin in effect falls back to the default.
        settings.SetSkinName(QStringLiteral("Nepoznata"));
        EXPECT_EQ(settings.SkinName(), QStringLiteral("Nepoznata"));
        EXPECT_EQ(Skins::Current(), Skins::DefaultName());
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  Skins::Palette(Skins::DefaultName()).color(QPalette::Window));

        // Starts 3 points above the current size so that the change can be seen.
        const int size = QApplication::font().pointSize() + 3;
        settings.SetFontSize(size);
        EXPECT_EQ(QApplication::font().pointSize(), size);
        EXPECT_EQ(existing.font().pointSize(), size);
        // Sizes of zero and below are ignored both through the settings and through ApplyFontSize
        // directly, so the font keeps the last valid size.
        settings.SetFontSize(-1);
        settings.SetFontSize(0);
        EXPECT_EQ(QApplication::font().pointSize(), size);
        Skins::ApplyFontSize(0);
        Skins::ApplyFontSize(-5);
        EXPECT_EQ(QApplication::font().pointSize(), size);
        settings.SetFontSize(size - 1);
        EXPECT_EQ(QApplication::font().pointSize(), size - 1);
    }
    // The hooks are cleared after the settings object has left its scope, so later tests' settings
    // do not restyle the application. The original font is then restored by hand.
    TSettings::SetAppearanceHooks(nullptr, nullptr);
    QApplication::setFont(original);
}

// Checks every Croatian letter in both cases against the application font.
TEST(Skins, TheApplicationFontHasTheCroatianLetters) {
    const QFontMetrics metrics(QApplication::font());
    for (QChar letter : QStringLiteral("čćšžđČĆŠŽĐ"))
        EXPECT_TRUE(metrics.inFont(letter)) << "missing U+" << std::hex << static_cast<int>(letter.unicode());
}

TEST(BaseForm, SizesToItsContentAtEveryShowingAndFreesItselfOnClose) {
    // The QPointer goes null once the delete-on-close deletion has run, which the end of the test
    // checks.
    QPointer<TfmBaseForm> form = new TfmBaseForm;
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    auto* first = new QPushButton(QStringLiteral("Prvi"), form);
    first->setFixedSize(300, 30);
    form->BaseLayoutGroup_Root()->addWidget(first);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_GE(form->width(), 300);
    // The strip sits above the content at y 0, so the height must cover the button plus
    // StripHeight.
    EXPECT_GE(form->height(), 30 + TfmBaseForm::StripHeight);
    GuiTest::ExpectNothingClipped(form);

    // The form is hidden and a wider button is added, so the next show must size the form again to
    // its new content.
    form->hide();
    auto* second = new QPushButton(QStringLiteral("Drugi, širi"), form);
    second->setFixedSize(640, 120);
    form->BaseLayoutGroup_Root()->addWidget(second);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_GE(form->width(), 640);
    // The two fixed buttons are stacked, so the height is 30 + 120 = 150 plus the strip.
    EXPECT_GE(form->height(), 150 + TfmBaseForm::StripHeight);
    GuiTest::ExpectNothingClipped(form);
    EXPECT_EQ(form->BaseRibbon()->y(), 0);
    EXPECT_EQ(form->BaseRibbon()->width(), form->width());

    form->close();
    // The close only queues the deletion; FlushDeletes runs it before the pointer is checked.
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
}

// For each skin, a new message form must take that skin's strip colour and window colour. Applying
// another skin must then recolour the strip of the form that is still open.
TEST(BaseForm, TheStripTakesTheCurrentSkinAlsoInOpenWindows) {
    SkinGuard guard;
    for (const char* skin : {"Black", "Valentine", "DevExpressStyle"}) {
        SCOPED_TRACE(skin);
        Skins::Apply(QString::fromUtf8(skin));
        auto* form = new TfmMessage;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        EXPECT_EQ(StripPixel(form), Skins::StripColour(QString::fromUtf8(skin)));
        EXPECT_EQ(form->palette().color(QPalette::Window),
                  Skins::Palette(QString::fromUtf8(skin)).color(QPalette::Window));

        Skins::Apply(QStringLiteral("Springtime"));
        EXPECT_EQ(StripPixel(form), Skins::StripColour(QStringLiteral("Springtime")));
        form->close();
    }
    GuiTest::FlushDeletes();
}

// "\n", "\r\n" and a lone "\r" each end a line. Two breaks in a row give an empty line, a trailing
// break gives an empty last line, and an empty text gives one empty line.
TEST(Message, EachLineBreakStartsANewLine) {
    const struct {
        const char* Text;
        QStringList Expected;
    } cases[] = {
        {"Aplikacija nema lokalnu instalaciju", {"Aplikacija nema lokalnu instalaciju"}},
        {"Prva\nDruga", {"Prva", "Druga"}},
        {"Prva\n\nDruga", {"Prva", "", "Druga"}},
        {"Prva\r\nDruga\r\n\r\nTreća", {"Prva", "Druga", "", "Treća"}},
        {"Prva\rDruga", {"Prva", "Druga"}},
        {"", {""}},
        {"Kraj\n", {"Kraj", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto* form = new TfmMessage;
        form->SetMessageText(QString::fromUtf8(c.Text));
        EXPECT_EQ(Lines(form->edMessage()), c.Expected);
        delete form;
    }
}

// ShowMessageDialog waits in a modal loop. The zero-delay timer therefore runs inside that loop,
// checks the dialog and then closes it in one of four ways, each of which must end the wait and
// free the window.
TEST(Message, ShowMessageDialogWaitsForEnterEscapeOrAClickAndFreesTheWindow) {
    const QString text = QStringLiteral("Greška pri ažuriranju:\n\nčćšžđ ČĆŠŽĐ");
    const std::pair<const char*, std::function<void(TfmMessage*)>> closers[] = {
        {"Enter",
         [](TfmMessage* m) {
             // Enter goes to the focused widget if there is one, else to the dialog itself.
             QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m, Qt::Key_Return);
         }},
        {"Escape", [](TfmMessage* m) { QTest::keyClick(m, Qt::Key_Escape); }},
        {"Zatvori", [](TfmMessage* m) { QTest::mouseClick(m->btOK(), Qt::LeftButton); }},
        {"close", [](TfmMessage* m) { m->close(); }},
    };
    for (const auto& [how, close] : closers) {
        SCOPED_TRACE(how);
        bool seen = false;
        // The init-capture copies the closer into the timer's lambda, and seen is taken by
        // reference. This holds because ShowMessageDialog returns before the loop's locals end.
        QTimer::singleShot(0, [&, close = close] {
            auto* m = qobject_cast<TfmMessage*>(QApplication::activeModalWidget());
            ASSERT_NE(m, nullptr);
            seen = true;
            EXPECT_EQ(m->windowTitle(), QStringLiteral("Poruka"));
            EXPECT_EQ(Lines(m->edMessage()), (QStringList{"Greška pri ažuriranju:", "", "čćšžđ ČĆŠŽĐ"}));
            EXPECT_TRUE(m->edMessage()->isReadOnly());
            EXPECT_EQ(m->btOK()->text(), QStringLiteral("Zatvori"));
            EXPECT_TRUE(m->btOK()->isDefault());
            ExpectCentredOnScreen(m);
            GuiTest::ExpectNothingClipped(m);
            close(m);
        });
        // Keeps a failing close from hanging the run.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        // Ten seconds is far longer than a working close needs. If the timer is still running
        // afterwards, the dialog closed by itself.
        rescue.start(10000);
        ShowMessageDialog(text);
        EXPECT_TRUE(rescue.isActive()) << "the window did not close";
        EXPECT_TRUE(seen);
        GuiTest::FlushDeletes();
        // Counts the message forms still at top level after the deferred deletes. Any count above
        // zero means the dialog was not freed.
        int left = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            left += qobject_cast<TfmMessage*>(w) != nullptr;
        EXPECT_EQ(left, 0);
    }
}

TEST(Message, ALongFailureReportOpensCentredOnTheScreenWithTheSizeItGrewTo) {
    QStringList lines{QStringLiteral("Ažuriranje nije uspjelo."), QString()};
    // Fourteen long rsync error lines force the dialog to grow in both width and height.
    for (int i = 0; i < 14; ++i)
        lines << QStringLiteral("rsync: [receiver] mkstemp \"/srv/aplikacije/Knjiga/podaci-%1.dat\" failed: "
                                "Permission denied (13)")
                     .arg(i);
    // The update console that reports it is active, and not in the middle of the screen.
    QWidget console;
    // The active console is placed near the top-left corner, so a dialog centred on it rather than
    // on the screen would fail the centring check.
    console.setGeometry(20, 40, 300, 120);
    console.show();
    console.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console));
    QPointer<TfmMessage> form = new TfmMessage;
    form->SetMessageText(lines.join('\n'));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // It grew to show every line whole, and then went to the middle of the screen.
    EXPECT_FALSE(form->edMessage()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(form->edMessage()->horizontalScrollBar()->isVisible());
    GuiTest::ExpectNothingClipped(form);
    ExpectCentredOnScreen(form);
    GuiTest::SavePicture(form, QStringLiteral("failure-report-centred"));
    form->close();
    GuiTest::FlushDeletes();
}

TEST(Message, AnEmptyTextShowsAnEmptyBoxWithTheButton) {
    QPointer<TfmMessage> form = new TfmMessage;
    form->SetMessageText(QString());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_TRUE(form->edMessage()->toPlainText().isEmpty());
    EXPECT_TRUE(form->btOK()->isVisible());
    EXPECT_GE(form->edMessage()->height(), 75);
    GuiTest::ExpectNothingClipped(form);
    form->close();
    GuiTest::FlushDeletes();
    EXPECT_TRUE(form.isNull());
}

TEST(ShortDropDown, ListsAHundredThousandEntriesWithAScrollBarAskingOnlyForTheRowsItShows) {
    // Counts what the list asks of its entries.
    class TCountingNames : public QAbstractListModel {
    public:
        // Has 100000 rows at the top level and none under any valid parent index.
        int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 100000; }
        QVariant data(const QModelIndex& index, int role) const override {
            // data is const, so the counter is mutable.
            ++Asked;
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("Tvrtka %1").arg(index.row()))
                                           : QVariant();
        }
        mutable int Asked = 0;
    };
    TShortDropDown box;
    auto* names = new TCountingNames;
    names->setParent(&box);
    box.setModel(names);
    // This policy keeps the combo box from sizing itself by asking for the text of every row.
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Selects the very last row, so the popup must scroll to the end of the list.
    box.setCurrentIndex(99999);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The counter is reset after the first show, so that only the popup's requests count.
    names->Asked = 0;
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.view()->window()));
    EXPECT_EQ(box.view()->currentIndex().row(), 99999);
    // Fewer than 5000 requests out of 100000 rows shows that only the visible rows and their
    // surroundings are asked for.
    EXPECT_LT(names->Asked, 5000);
    // Where the shown rows lie among all of them.
    EXPECT_TRUE(box.view()->verticalScrollBar()->isVisible());
    box.hidePopup();
}

TEST(AboutBox, NamesProgramVersionAndMakerBesideTheIcon) {
    QPointer<TfmAboutBox> about = new TfmAboutBox;
    EXPECT_EQ(about->windowTitle(), QStringLiteral("O Orvelanu"));
    EXPECT_EQ(Lines(about->edMessage()), (QStringList{"Orvelan 3.1.1", "", "Proizvođač: Kalmo"}));
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(about->windowFlags() & Qt::WindowSystemMenuHint);

    // A real picture has more than 8 colours and is mostly opaque, which rules out a blank or flat
    // pixmap.
    const QImage icon = about->imProgramIcon()->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    std::set<QRgb> colours;
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            colours.insert(icon.pixel(x, y));
            opaque += qAlpha(icon.pixel(x, y)) == 255;
        }
    EXPECT_GT(colours.size(), 8u) << "the icon is not a picture";
    EXPECT_GT(opaque, icon.width() * icon.height() / 2);
    EXPECT_TRUE(ProgramIcon().availableSizes().contains(QSize(256, 256)));

    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    // The icon is shown at 36 by 36 even though a 256 by 256 size is available.
    EXPECT_EQ(about->imProgramIcon()->size(), QSize(36, 36));
    const QRect iconRect = about->imProgramIcon()->geometry();
    const QRect textRect = about->edMessage()->geometry();
    const QRect buttonRect = about->btOK()->geometry();
    // The icon lies left of the text, and the text lies above the button.
    EXPECT_LE(iconRect.right(), textRect.left());
    EXPECT_LE(textRect.bottom(), buttonRect.top());
    EXPECT_EQ(about->btOK()->text(), QStringLiteral("Zatvori"));
    ExpectCentredOnScreen(about);
    GuiTest::ExpectNothingClipped(about);

    // Return triggers the default Close button, and the box frees itself on close.
    QTest::keyClick(about, Qt::Key_Return);
    GuiTest::FlushDeletes();
    EXPECT_TRUE(about.isNull());
}

TEST(Pictures, MessageAndAboutInALightAndADarkSkin) {
    SkinGuard guard;
    for (const char* skin : {"DevExpressStyle", "Black"}) {
        SCOPED_TRACE(skin);
        Skins::Apply(QString::fromUtf8(skin));
        const bool dark = Skins::IsDark(QString::fromUtf8(skin));

        auto* message = new TfmMessage;
        message->SetMessageText(QStringLiteral("Instalacija je obrisana\n\nčćšžđ ČĆŠŽĐ"));
        auto* about = new TfmAboutBox;
        // The about box goes into the pair as a TfmMessage pointer, so both forms run through the
        // same show, compare and close steps under their own picture names.
        for (auto [form, name] : {std::pair<TfmMessage*, QString>{message, QStringLiteral("message")},
                                  {about, QStringLiteral("about")}}) {
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
            GuiTest::ExpectSkinPicture(form, name, dark);
            form->close();
        }
    }
    // Both forms were only closed in the loop; their deferred deletions run here.
    GuiTest::FlushDeletes();
}
