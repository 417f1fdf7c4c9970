/*
 * Implements the main window. Its constructor builds the actions, the ribbon (company list, update
 * indicator, login, font size, skins) and the navigation bar, and then runs TStartupSequence with
 * the window itself as the steps. All outside work goes through TShellServices; the settings and
 * catalogue modules live in TAppModules. The company list holds the catalogue's names in the
 * catalogue's order, so one index serves both. Choosing a company rebuilds the bar's application
 * dictionary. The local-copy marks are refreshed on a zero-delay timer and whenever the services
 * report a change. A context popup remembers its application in FPopupApp, and the purge or
 * explorer action consumes it once.
 */
#include "frmMain2.h"

#include "ActionList.h"
#include "AppLaunch.h"
#include "AppModules.h"
#include "Appearance.h"
#include "ApplicationDictionary.h"
#include "CommandImages.h"
#include "CompanyNames.h"
#include "ExceptionGuard.h"
#include "LocalCopyMarks.h"
#include "LocalCopyState.h"
#include "LocalInstall.h"
#include "MainCaption.h"
#include "NavBar.h"
#include "Ribbon.h"
#include "ShellServices.h"
#include "ShortDropDown.h"
#include "Skins.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "lnClasses.h"
#include "platform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

const QString kCompany = QStringLiteral("Firma");
const QString kFontSize = QStringLiteral("Veličina slova");
const QString kOfflineOffCaption = QStringLiteral("Ažuriranje uključeno");
const QString kOfflineOffHint = QStringLiteral("Programi se automatski ažuriraju prilikom pokretanja.");
const QString kOfflineOnCaption = QStringLiteral("Ažuriranje isključeno");
const QString kOfflineOnHint = QStringLiteral("Programi se ne ažuriraju prilikom pokretanja.");
const QString kNoCatalogue = QStringLiteral(
    "Popis aplikacija nije preuzet sa servera za ažuriranje, a na ovom računalu ga još nema.\n\n"
    "Provjerite vezu s mrežom i parametre spajanja (izbornik programa, Rsync parametri...), "
    "a zatim pritisnite „Pokušaj ponovo“.");

// A list with its caption in front of it.
QWidget* Captioned(const QString& caption, QWidget* editor, QWidget* parent) {
    // The label's buddy lets the mnemonic in the caption, such as "&Firma", move focus to the
    // list; the editor is moved into the box.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(caption, box);
    label->setBuddy(editor);
    row->addWidget(label);
    editor->setParent(box);
    row->addWidget(editor, 1);
    return box;
}

// The company list takes the bar's width whatever the names. Its size hint is what a list sized by its
// minimum contents length (with room for an icon) gets: the list's own hint would measure a thousand names
// before the window first shows, and setting that size rule instead builds the pop-up list before anyone
// opens it.
class TCompanyBox : public TShortDropDown {
public:
    using TShortDropDown::TShortDropDown;
    QSize sizeHint() const override {
        const QFontMetrics& metrics = fontMetrics();
        const QSize icon = iconSize();
        // The width is twelve 'X' widths plus the icon and 4. With 'X' at 8 and a 16-pixel icon,
        // that gives 12×8+16+4 = 116 before the style adds its frame and arrow. The height is the
        // largest of the font height plus 2, 16 and the icon height plus 2.
        const QSize contents(minimumContentsLength() * metrics.horizontalAdvance(QLatin1Char('X')) +
                                 icon.width() + 4,
                             std::max({qCeil(QFontMetricsF(metrics).height()) + 2, 16, icon.height() + 2}));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
    }
};

// Small items of a bar stack up in a column, as on a ribbon.
QWidget* Stacked(const QList<QWidget*>& items, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (QWidget* item : items) {
        item->setParent(box);
        // Items after the first are aligned left at their own width; the first has its alignment
        // cleared so that it fills the column's width.
        column->addWidget(item, 0, Qt::AlignLeft);
    }
    // This needs at least one item; an empty list would leave no first layout item.
    column->itemAt(0)->setAlignment({});
    // The stretch keeps the items together at the top of the column.
    column->addStretch(1);
    return box;
}

} // namespace

bool IsCtrlShiftDown() {
    const Platform::KeyboardState s = Platform::QueryKeyboardState();
    // Holding Ctrl and Shift is not enough: Alt or any pressed mouse button makes the result
    // false.
    return s.Shift && s.Ctrl && !s.Alt && !s.LeftButton && !s.RightButton && !s.MiddleButton;
}

TfmMain2::TfmMain2(TAppModules& modules, TShellServices& services, QWidget* parent)
    : QMainWindow(parent), FModules(modules), FServices(services) {
    // The program-wide pointer names this window; the destructor clears it only while it still
    // points here.
    fmMain2 = this;
    SetApplicationTitle(InitialApplicationTitle);
    setWindowTitle(InitialApplicationTitle);
    BuildActions();
    BuildRibbon();
    // The window is centred in the primary screen's available area, and without a screen it keeps
    // its default place.
    resize(424, 662);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // The services call back into this window, so the destructor removes the callback before the
    // window is gone.
    FServices.SetLocalCopiesChanged([this] { RefreshLocalCopyMarks(); });
    // Start-up runs last, because its steps use the actions and widgets built just above.
    FormCreate();
}

TfmMain2::~TfmMain2() {
    FServices.SetLocalCopiesChanged({});
    if (fmMain2 == this)
        fmMain2 = nullptr;
}

QMenu* TfmMain2::ApplicationMenu() const {
    return FMainRibbon->ApplicationMenu();
}

void TfmMain2::BuildActions() {
    using namespace CommandImages;
    FalMain2 = new TActionList(this);
    FaiLogin = FalMain2->Add(
        QStringLiteral("Prijava"), QStringLiteral("Unos korisničkog imena i zaporke"), Icon(Login),
        [this] { aiLoginExecute(); }, [this](QAction& a) { aiLoginUpdate(a); });
    FaiRsyncParameters = FalMain2->Add(
        QStringLiteral("Rsync parametri..."), QStringLiteral("Parametri spajanja na server za ažuriranje"),
        Icon(RsyncParameters), [this] { ShowRsyncParameters(); },
        [this](QAction& a) { aiRsyncParametersUpdate(a); });
    FaiAbout =
        FalMain2->Add(QStringLiteral("O programu..."), QStringLiteral("Prikaži informacije o ovom programu"),
                      Icon(About), [this] { aiAboutExecute(); });
    FaiExit = FalMain2->Add(QStringLiteral("Izlaz"), QStringLiteral("Izlaz iz programa"), Icon(Exit),
                            [this] { aiExitExecute(); });
    // The update action has an empty execute: it only shows the mode, and its update function sets
    // the caption, hint and icon.
    FaiOfflineMode = FalMain2->Add(
        kOfflineOffCaption, kOfflineOffHint, Icon(UpdatingOn), [] {},
        [this](QAction& a) { aiOfflineModeUpdate(a); });
    FaiPurge = FalMain2->Add(QStringLiteral("Obriši lokalnu instalaciju"),
                             QStringLiteral("Obriši lokalne instalacijske datoteke"), Icon(Purge),
                             [this] { aiPurgeExecute(); });
    FaiExplorer = FalMain2->Add(QStringLiteral("Otvori u Exploreru"),
                                QStringLiteral("Prikaži aplikaciju u Windows Exploreru"), Icon(Explorer),
                                [this] { aiExplorerExecute(); });
    // Letters for the menus; buttons show the captions without them.
    FaiRsyncParameters->setText(QStringLiteral("&Rsync parametri..."));
    FaiAbout->setText(QStringLiteral("&O programu..."));
    FaiExit->setText(QStringLiteral("&Izlaz"));
    FaiPurge->setText(QStringLiteral("&Obriši lokalnu instalaciju"));
    FaiExplorer->setText(QStringLiteral("Otvori u &Exploreru"));
}

void TfmMain2::BuildRibbon() {
    FMainRibbon = new TRibbon(this);
    // This scheme is used until the ApplySkin step replaces it with the one from the settings.
    FMainRibbon->SetColourScheme(QStringLiteral("Black"));

    FMainBar = new TRibbonBar(QStringLiteral("Odabir"));
    FMainBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FedCompany = new TCompanyBox;
    FedCompany->setObjectName(QStringLiteral("edCompany"));
    FedCompany->setToolTip(kCompany);
    FedCompany->setEditable(false);
    // A plain list of names: a thousand companies go in at once, without an item object each.
    FedCompany->setModel(new TCompanyListModel(FedCompany));
    // About 270 pixels at the usual font size; at large sizes it gives way before the login button does.
    FedCompany->setMinimumWidth(150);
    FedCompany->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FedCompany->setMinimumContentsLength(12);
    FstOfflineMode = NewSmallButton(FaiOfflineMode, FMainBar);
    FstOfflineMode->setFocusPolicy(Qt::NoFocus); // it only shows the mode; clicking it does nothing
    QWidget* choice =
        Stacked({Captioned(QStringLiteral("&Firma"), FedCompany, FMainBar), FstOfflineMode}, FMainBar);
    choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FMainBar->AddWidget(choice);
    FbtLogin = NewLargeButton(FaiLogin, FMainBar);
    FbtLogin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    FMainBar->AddWidget(FbtLogin, true);

    FAppearanceBar = new TRibbonBar(QStringLiteral("Izgled"));
    FedFontSize = new QComboBox;
    FedFontSize->setObjectName(QStringLiteral("edFontSize"));
    FedFontSize->setToolTip(kFontSize);
    FedFontSize->setEditable(false);
    for (const int size : Appearance::FontSizes())
        FedFontSize->addItem(QString::number(size));
    // No size is selected until ShowFontSize. The change signal is connected only further down, so
    // this reset reaches no handler.
    FedFontSize->setCurrentIndex(-1);
    FedFontSize->setMinimumWidth(50);
    FAppearanceBar->AddWidget(
        Stacked({Captioned(QStringLiteral("&Veličina slova"), FedFontSize, FAppearanceBar)}, FAppearanceBar));
    FgaSkingallery = new TSkinGallery(QStringLiteral("Skinovi"), Skins::Names(), FAppearanceBar);
    FAppearanceBar->AddWidget(FgaSkingallery, true);

    FMainRibbon->AddTab(QStringLiteral("&Polazno"), FMainBar);
    FMainRibbon->AddTab(QStringLiteral("&Izgled"), FAppearanceBar);
    FMainRibbon->Tabs()->setCurrentIndex(0);

    QMenu* menu = FMainRibbon->ApplicationMenu();
    menu->addAction(FaiRsyncParameters);
    menu->addSeparator();
    menu->addAction(FaiAbout);
    menu->addAction(FaiExit);
    // The ribbon goes in as the menu widget, above the central widget.
    setMenuWidget(FMainRibbon);

    FMainNavBarPopupMenu = new QMenu(this);
    FMainNavBarPopupMenu->addAction(FaiPurge);
    FMainNavBarPopupMenu->addAction(FaiExplorer);

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    FCatalogueNotice = new QFrame(client);
    FCatalogueNotice->setObjectName(QStringLiteral("CatalogueNotice"));
    FCatalogueNotice->setFrameShape(QFrame::StyledPanel);
    auto* notice = new QVBoxLayout(FCatalogueNotice);
    notice->setContentsMargins(16, 16, 16, 16);
    FCatalogueNoticeText = new QLabel(kNoCatalogue, FCatalogueNotice);
    FCatalogueNoticeText->setWordWrap(true);
    FCatalogueNoticeText->setTextFormat(Qt::PlainText);
    notice->addWidget(FCatalogueNoticeText);
    FbtRetryCatalogue = new QPushButton(QStringLiteral("Pokušaj p&onovo"), FCatalogueNotice);
    FbtRetryCatalogue->setObjectName(QStringLiteral("btRetryCatalogue"));
    notice->addWidget(FbtRetryCatalogue, 0, Qt::AlignLeft);
    // The notice stays hidden until UpdateCatalogueNotice finds the catalogue missing.
    FCatalogueNotice->hide();
    column->addWidget(FCatalogueNotice);
    FMainNavBar = new TNavBar(client);
    FMainNavBar->setObjectName(QStringLiteral("MainNavBar"));
    FMainNavBar->SetPopupMenu(FMainNavBarPopupMenu);
    // The bar asks for each row's mark through LocalCopyMark when the row is shown.
    FMainNavBar->SetMarkSource([this](const TNavBarLink& link) { return LocalCopyMark(link); });
    column->addWidget(FMainNavBar, 1);
    setCentralWidget(client);
    connect(FbtRetryCatalogue, &QPushButton::clicked, this,
            [this] { ExceptionGuard::Run([this] { RetryCatalogue(); }); });

    connect(FedCompany, &QComboBox::currentIndexChanged, this, [this] {
        // The chosen name in full, since the list may cut it.
        FedCompany->setToolTip(FedCompany->currentIndex() < 0 ? kCompany : FedCompany->currentText());
        ExceptionGuard::Run([this] { edCompanyChange(); });
    });
    connect(FedFontSize, &QComboBox::currentIndexChanged, this,
            [this] { ExceptionGuard::Run([this] { edFontSizeChange(); }); });
    connect(FgaSkingallery, &TSkinGallery::SkinChanged, this,
            [this](const QString& name) { ExceptionGuard::Run([&] { gaSkingallerySkinChanged(name); }); });
    connect(FMainNavBar, &TNavBar::ItemClicked, this,
            [this](const TNavBarLink& link) { ExceptionGuard::Run([&] { MainNavBarItemClick(link); }); });
    connect(FMainNavBar, &TNavBar::ContextPopup, this,
            [this](const QPoint& pos, bool fromKeyboard, bool& handled) {
                // When the handler threw, the popup counts as handled, so no menu opens for a
                // half-set FPopupApp.
                if (!ExceptionGuard::Run([&] { MainNavBarContextPopup(pos, fromKeyboard, handled); }))
                    handled = true;
            });
}

void TfmMain2::FormCreate() {
    // The outcome is only stored here; the program does not end from inside the constructor.
    FTerminateRequested = TStartupSequence::Run(*this) == TStartupSequence::Outcome::Terminate;
    UpdateCatalogueNotice();
    // Running every action's update function makes enabled states and captions match the modules
    // once start-up is done.
    FalMain2->UpdateAll();
}

bool TfmMain2::CatalogueMissing() const {
    const TdmMain* main = FModules.dmMain();
    // A catalogue file with no companies, such as one whose check was refused, does not count as
    // missing; the notice shows only when there is no file at all.
    return main && main->CompanyCount() == 0 && !QFileInfo::exists(main->CatalogueFile());
}

void TfmMain2::UpdateCatalogueNotice() {
    FCatalogueNotice->setVisible(CatalogueMissing());
}

void TfmMain2::RetryCatalogue() {
    // Both modules must exist, because a start-up that failed early may have left them unset.
    if (!FModules.Settings() || !FModules.dmMain())
        return;
    FServices.GetPostavke(*FModules.Settings());
    ReloadCompanies();
    {
        // Signals are blocked so that clearing the names does not fire edCompanyChange on a
        // half-rebuilt list.
        const QSignalBlocker blocker(FedCompany);
        static_cast<TCompanyListModel*>(FedCompany->model())->SetNames(nullptr);
    }
    FillCompanyList();
    UpdateCatalogueNotice();
    SelectCompanyInList();
    // Staying at -1 emits no index change, so the bar and caption are refreshed here by hand.
    if (FedCompany->currentIndex() < 0)
        FillNavBar();
}

void TfmMain2::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // FormClosed is sent only when the close was accepted.
    if (event->isAccepted())
        Q_EMIT FormClosed();
}

void TfmMain2::FormDestroy() {
    // The popup's application and the dictionary are dropped before the bar lets go of its
    // contents.
    FPopupApp = nullptr;
    FApplicationDictionary.reset();
    FMainNavBar->SetContents(nullptr);
}

// --- Start-up steps ---------------------------------------------------------------------------------------

void TfmMain2::CreateSettings() {
    // The hooks are installed before the settings are created.
    Skins::InstallSettingsHooks();
    FModules.SetSettings(FServices.CreateSettings());
}

void TfmMain2::CreateCatalogue() {
    // This needs the settings from step 1; a throw here ends the steps and is reported by the
    // sequence.
    FModules.SetMain(FServices.CreateCatalogue(*FModules.Settings()));
}

void TfmMain2::ApplySkin() {
    FMainRibbon->SetColourScheme(FModules.Settings()->SkinName());
    FgaSkingallery->SelectSkin(FModules.Settings()->SkinName());
}

void TfmMain2::ShowFontSize() {
    // A saved size that is not in the list makes findText return -1, and nothing is selected.
    FedFontSize->setCurrentIndex(FedFontSize->findText(QString::number(FModules.Settings()->FontSize())));
}

void TfmMain2::ResetApplicationMap() {
    // The fresh dictionary is empty until a company is chosen.
    FApplicationDictionary = std::make_shared<TApplicationDictionary>();
    FPopupApp = nullptr;
    FMainNavBar->SetContents(FApplicationDictionary);
}

bool TfmMain2::ConnectionIncomplete() {
    const TSettings& s = *FModules.Settings();
    return TStartupSequence::ConnectionIncomplete(s.RsyncServer(), s.RsyncModule(), s.RsyncUserName(),
                                                  s.RsyncPassword());
}

void TfmMain2::GetPostavke() {
    FServices.GetPostavke(*FModules.Settings());
}

void TfmMain2::ReloadCompanies() {
    // The bar is emptied before the reload, so it shows nothing from the catalogue being replaced.
    EmptyNavBar();
    FServices.ReloadCompanies(*FModules.dmMain());
}

void TfmMain2::FillCompanyList() {
    // A list that receives its first entries selects the first one by itself; the selection is step 12's.
    const QSignalBlocker blocker(FedCompany);
    // The list is the catalogue's names in their order, so that a company's place in one is its place in the
    // other (SelectCompanyInList).
    static_cast<TCompanyListModel*>(FedCompany->model())->SetNames(FModules.dmMain()->CompanyNames());
    // The list starts with nothing chosen; SelectCompanyInList sets the index later.
    FedCompany->setCurrentIndex(-1);
}

void TfmMain2::ExecuteLogin() {
    // The login goes through its action, the same way the button runs it.
    FalMain2->Execute(FaiLogin);
}

void TfmMain2::SelectCurrentCompany() {
    SelectCompanyInList();
}

bool TfmMain2::IsCtrlShiftDown() {
    return ::IsCtrlShiftDown();
}

void TfmMain2::ShowError(const QString& message) {
    ExceptionGuard::ShowErrorBox(message);
}

// --- Operations -------------------------------------------------------------------------------------------

void TfmMain2::SelectCompanyInList() {
    // The list holds the companies in their order: the selected one's place is its place there, found
    // without comparing names.
    const TdmMain* main = FModules.dmMain();
    // Without the catalogue module, or with no company selected, the list shows none.
    FedCompany->setCurrentIndex(main ? main->SelectedIndex() : -1);
}

void TfmMain2::ShowLoginDialog() {
    TdmMain* main = FModules.dmMain();
    if (!main)
        return;
    if (!FServices.LoginDialog(*main))
        throw EAbort();
    SelectCompanyInList();
    UpdateCaption();
}

void TfmMain2::ShowRsyncParameters() {
    TSettings* settings = FModules.Settings();
    if (!settings)
        return;
    if (!FServices.RsyncParametersDialog(*settings))
        throw EAbort();
}

void TfmMain2::edCompanyChange() {
    if (TdmMain* main = FModules.dmMain())
        main->SetCompanyName(FedCompany->currentText());
    FillNavBar();
}

void TfmMain2::EmptyNavBar() {
    FPopupApp = nullptr;
    // A dictionary is replaced only if one exists; before the ResetApplicationMap step the bar
    // gets a null one.
    if (FApplicationDictionary)
        FApplicationDictionary = std::make_shared<TApplicationDictionary>();
    FMainNavBar->SetContents(FApplicationDictionary);
}

void TfmMain2::FillNavBar() {
    // Emptied first, so that a company whose groups cannot be read leaves an empty bar.
    EmptyNavBar();
    if (FApplicationDictionary) {
        const TlnCompany* company = FModules.dmMain() ? FModules.dmMain()->SelectedCompany() : nullptr;
        // Lists the groups here, where an error in reading them is reported as the company is chosen; the
        // bar asks for the applications' names only of the rows it shows.
        FApplicationDictionary = std::make_shared<TApplicationDictionary>(company);
        FMainNavBar->SetContents(FApplicationDictionary);
    }
    UpdateCaption();
    // Looking at every copy on disk waits until the window is up.
    if (!FLocalCopyMarksDue) {
        FLocalCopyMarksDue = true;
        QTimer::singleShot(0, this, [this] {
            FLocalCopyMarksDue = false;
            RefreshLocalCopyMarks();
        });
    }
}

TNavBarMark TfmMain2::LocalCopyMark(const TNavBarLink& link) {
    const TlnApplication* found =
        FApplicationDictionary ? FApplicationDictionary->Application(link) : nullptr;
    if (!found)
        return {};
    const TlnApplication& app = *found;
    const QString fileName = app.FileName();
    TLocalCopyStates* copies = FModules.Settings() ? FServices.LocalCopies() : nullptr;
    // Links have no local copy and get no mark, and neither does any row while there are no
    // records.
    if (lnIsLink(fileName) || !copies)
        return {};
    // Resolved once: the file's folder is the application's local folder.
    const QString file = ResolveFileName(fileName);
    const TLocalCopyRecord record = copies->Find(FolderPart(file));
    const TLocalCopyCondition condition = LocalCopyCondition(record, QFileInfo::exists(file));
    // The third field is true only for a copy that is not installed.
    return {FLocalCopyIcons.For(condition), LocalCopyHint(app.Name(), condition, record),
            condition == TLocalCopyCondition::NotInstalled};
}

void TfmMain2::RefreshLocalCopyMarks() {
    if (!FApplicationDictionary)
        return;
    if (TLocalCopyStates* copies = FModules.Settings() ? FServices.LocalCopies() : nullptr)
        copies->Reload();
    // Each row looks at its copy when it is shown.
    FMainNavBar->MarksChanged();
}

void TfmMain2::UpdateCaption() {
    const TdmMain* main = FModules.dmMain();
    const QString caption = main ? MainCaption(main->CompanyName(), main->SSO(), main->User())
                                 : MainCaption(QString(), false, QString());
    SetApplicationTitle(caption);
    setWindowTitle(caption);
}

void TfmMain2::MainNavBarItemClick(const TNavBarLink& link) {
    TlnApplication* found = FApplicationDictionary ? FApplicationDictionary->Application(link) : nullptr;
    if (!found)
        return;
    TlnApplication& app = *found;
    // Holding Ctrl and Shift while clicking deletes the local installation instead of starting the
    // application.
    if (::IsCtrlShiftDown())
        FServices.PurgeApplication(app);
    else
        FServices.RunApp(app);
}

void TfmMain2::MainNavBarContextPopup(const QPoint& viewportPos, bool fromKeyboard, bool& handled) {
    // The menu opens only when handled ends false. Keyboard popups never open it; neither do group
    // rows, rows other than the hot one, or rows without an application.
    handled = true;
    if (fromKeyboard)
        return;
    const std::optional<TNavBarLink> link = FMainNavBar->LinkAt(viewportPos);
    if (!link || link != FMainNavBar->HotLink() || link->IsGroup() || !FApplicationDictionary)
        return;
    FPopupApp = FApplicationDictionary->Application(*link);
    handled = !FPopupApp;
}

void TfmMain2::edFontSizeChange() {
    bool ok = false;
    // Empty text (no size selected) fails the conversion, which leaves the settings unchanged; the
    // font is still applied.
    const int size = FedFontSize->currentText().toInt(&ok);
    if (ok && FModules.Settings())
        FModules.Settings()->SetFontSize(size);
    ApplyFontSize();
}

void TfmMain2::ApplyFontSize() {
    // The application-wide font is applied again to the bar, the ribbon and both menus.
    const QFont font = QApplication::font();
    FMainNavBar->setFont(font);
    FMainRibbon->setFont(font);
    FMainNavBarPopupMenu->setFont(font);
    FMainRibbon->ApplicationMenu()->setFont(font);
}

void TfmMain2::gaSkingallerySkinChanged(const QString& skinName) {
    if (TSettings* settings = FModules.Settings()) {
        settings->SetSkinName(skinName);
        // The scheme and gallery use the name as the settings hold it after the change, not the
        // name that was passed in.
        FMainRibbon->SetColourScheme(settings->SkinName());
        FgaSkingallery->SelectSkin(settings->SkinName());
    }
}

// --- Actions ----------------------------------------------------------------------------------------------

void TfmMain2::aiLoginExecute() {
    ShowLoginDialog();
}

void TfmMain2::aiLoginUpdate(QAction& action) {
    const TdmMain* main = FModules.dmMain();
    // Login is disabled when there is no catalogue module and when SSO is in use.
    action.setEnabled(main && !main->SSO());
}

void TfmMain2::aiRsyncParametersUpdate(QAction& action) {
    action.setEnabled(FModules.Settings() != nullptr);
}

void TfmMain2::aiAboutExecute() {
    FServices.AboutDialog();
}

void TfmMain2::aiExitExecute() {
    close();
}

void TfmMain2::aiOfflineModeUpdate(QAction& action) {
    const bool offline = FModules.Settings() && FModules.Settings()->OfflineMode();
    const QString caption = offline ? kOfflineOnCaption : kOfflineOffCaption;
    // When the caption already matches, the call returns early, so each update does not set the
    // icon and hints again.
    if (action.text() == caption)
        return;
    action.setText(caption);
    action.setIconText(caption);
    action.setToolTip(offline ? kOfflineOnHint : kOfflineOffHint);
    action.setStatusTip(action.toolTip());
    action.setIcon(CommandImages::Icon(offline ? CommandImages::UpdatingOff : CommandImages::UpdatingOn));
}

void TfmMain2::aiPurgeExecute() {
    // The application is taken once: a second run of the action, or one without a popup, does
    // nothing.
    TlnApplication* app = std::exchange(FPopupApp, nullptr);
    if (app)
        FServices.PurgeApplication(*app);
}

void TfmMain2::aiExplorerExecute() {
    // As with purge, the popup's application is consumed by this single use.
    TlnApplication* app = std::exchange(FPopupApp, nullptr);
    if (app)
        FServices.ExploreApplication(*app);
}
