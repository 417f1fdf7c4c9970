#pragma once

// The main window: the ribbon with the command table and the company choice, the navigation bar of
// applications, and the start-up sequence that runs while the window is created.

#include "ApplicationDictionary.h"
#include "LocalCopyMarks.h"
#include "NavBar.h"
#include "StartupSequence.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TActionList;
class TAppModules;
class TRibbon;
class TRibbonBar;
class TShellServices;
class TSkinGallery;
class TlnApplication;

// True only when exactly Shift and Ctrl are held: no Alt, no mouse button.
bool IsCtrlShiftDown();

class TfmMain2 : public QMainWindow, private TStartupSteps {
    Q_OBJECT
public:
    // Creating the window runs the start-up sequence. The modules are created into `modules`, which the
    // application owns and frees after FormDestroy; `services` must outlive the window.
    TfmMain2(TAppModules& modules, TShellServices& services, QWidget* parent = nullptr);
    ~TfmMain2() override;

    // The start-up ended in an error that was not overridden with Ctrl+Shift: the window must not open.
    bool TerminateRequested() const { return FTerminateRequested; }
    // Forgets the navigation bar's applications; runs before the modules are freed.
    void FormDestroy();

    void ShowLoginDialog();
    void ShowRsyncParameters();
    void FillNavBar();
    void UpdateCaption();
    void MainNavBarItemClick(const TNavBarLink& link);
    void MainNavBarContextPopup(const QPoint& viewportPos, bool fromKeyboard, bool& handled);
    void edCompanyChange();
    void edFontSizeChange();
    void gaSkingallerySkinChanged(const QString& skinName);
    void ApplyFontSize();
    // Fetches and reads the catalogue again, as the start-up does, and refills the company list.
    void RetryCatalogue();
    // Shows what is known of each application's local copy, each row looking at its own when it is seen;
    // after a refill of the bar this follows once the program is idle.
    void RefreshLocalCopyMarks();

    // Components.
    TRibbon* MainRibbon() const { return FMainRibbon; }
    TRibbonBar* MainBar() const { return FMainBar; }
    TRibbonBar* AppearanceBar() const { return FAppearanceBar; }
    QMenu* ApplicationMenu() const;
    QMenu* MainNavBarPopupMenu() const { return FMainNavBarPopupMenu; }
    TNavBar* MainNavBar() const { return FMainNavBar; }
    // Shown instead of an empty bar when there is no catalogue: what happened and how to try again.
    QFrame* CatalogueNotice() const { return FCatalogueNotice; }
    QPushButton* btRetryCatalogue() const { return FbtRetryCatalogue; }
    TActionList* alMain2() const { return FalMain2; }
    QComboBox* edCompany() const { return FedCompany; }
    QComboBox* edFontSize() const { return FedFontSize; }
    TSkinGallery* gaSkingallery() const { return FgaSkingallery; }
    QToolButton* btLogin() const { return FbtLogin; }
    QToolButton* stOfflineMode() const { return FstOfflineMode; }
    QAction* aiLogin() const { return FaiLogin; }
    QAction* aiRsyncParameters() const { return FaiRsyncParameters; }
    QAction* aiAbout() const { return FaiAbout; }
    QAction* aiExit() const { return FaiExit; }
    QAction* aiOfflineMode() const { return FaiOfflineMode; }
    QAction* aiPurge() const { return FaiPurge; }
    QAction* aiExplorer() const { return FaiExplorer; }

    // Which application each item of the navigation bar stands for; the bar shows it (null once FormDestroy
    // has run).
    const TApplicationDictionary* ApplicationDictionary() const { return FApplicationDictionary.get(); }
    TlnApplication* PopupApp() const { return FPopupApp; }

Q_SIGNALS:
    // The window was closed: the program ends, also while other windows of it are still open.
    void FormClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildRibbon();
    void BuildActions();
    void FormCreate();
    void SelectCompanyInList();
    bool CatalogueMissing() const;
    void UpdateCatalogueNotice();
    // What the bar shows of the local copy of the application of an item.
    TNavBarMark LocalCopyMark(const TNavBarLink& link);
    // The bar shows no applications, and nothing points into the companies any more: for before the
    // catalogue is read again, which deletes them.
    void EmptyNavBar();

    void aiLoginExecute();
    void aiLoginUpdate(QAction& action);
    void aiRsyncParametersUpdate(QAction& action);
    void aiAboutExecute();
    void aiExitExecute();
    void aiOfflineModeUpdate(QAction& action);
    void aiPurgeExecute();
    void aiExplorerExecute();

    // TStartupSteps
    void CreateSettings() override;
    void CreateCatalogue() override;
    void ApplySkin() override;
    void ShowFontSize() override;
    void ResetApplicationMap() override;
    bool ConnectionIncomplete() override;
    void GetPostavke() override;
    void ReloadCompanies() override;
    void FillCompanyList() override;
    void ExecuteLogin() override;
    void SelectCurrentCompany() override;
    bool IsCtrlShiftDown() override;
    void ShowError(const QString& message) override;

    TAppModules& FModules;
    TShellServices& FServices;
    bool FTerminateRequested = false;

    std::shared_ptr<TApplicationDictionary> FApplicationDictionary;
    TlnApplication* FPopupApp = nullptr;
    bool FLocalCopyMarksDue = false;
    TLocalCopyIcons FLocalCopyIcons;

    TRibbon* FMainRibbon = nullptr;
    TRibbonBar* FMainBar = nullptr;
    TRibbonBar* FAppearanceBar = nullptr;
    QMenu* FMainNavBarPopupMenu = nullptr;
    TNavBar* FMainNavBar = nullptr;
    QFrame* FCatalogueNotice = nullptr;
    QLabel* FCatalogueNoticeText = nullptr;
    QPushButton* FbtRetryCatalogue = nullptr;
    TActionList* FalMain2 = nullptr;
    QComboBox* FedCompany = nullptr;
    QComboBox* FedFontSize = nullptr;
    TSkinGallery* FgaSkingallery = nullptr;
    QToolButton* FbtLogin = nullptr;
    QToolButton* FstOfflineMode = nullptr;
    QAction* FaiLogin = nullptr;
    QAction* FaiRsyncParameters = nullptr;
    QAction* FaiAbout = nullptr;
    QAction* FaiExit = nullptr;
    QAction* FaiOfflineMode = nullptr;
    QAction* FaiPurge = nullptr;
    QAction* FaiExplorer = nullptr;
};
