#pragma once

// The command area of the main window, built from plain widgets: an application button with its menu, tab
// headers, and per tab a bar of captioned groups. Its colour scheme follows the skin.

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QActionGroup;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;

// One tool bar of a tab: its widgets side by side, the bar's caption below them.
class TRibbonBar : public QWidget {
    Q_OBJECT
public:
    TRibbonBar(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const;
    // beginGroup puts a separator before the widget.
    void AddWidget(QWidget* widget, bool beginGroup = false);

private:
    QHBoxLayout* FRow = nullptr;
    QLabel* FCaption = nullptr;
};

// A large button showing an action: picture above, caption below.
QToolButton* NewLargeButton(QAction* action, QWidget* parent);
// A small button showing an action: picture beside its caption.
QToolButton* NewSmallButton(QAction* action, QWidget* parent);

// The skins to choose from, each with a swatch of its colour; the chosen one is checked.
class TSkinGallery : public QToolButton {
    Q_OBJECT
public:
    TSkinGallery(const QString& caption, const QStringList& skins, QWidget* parent = nullptr);
    // Checks the skin without reporting a change; an unknown name checks nothing.
    void SelectSkin(const QString& name);
    QString SelectedSkin() const;
    QStringList Skins() const;
    // Picks a skin as the user does.
    void Choose(const QString& name);

Q_SIGNALS:
    void SkinChanged(const QString& skinName);

private:
    QActionGroup* FGroup = nullptr;
};

// Keyboard: Alt pressed and released alone, or F10, puts the focus on the application button (again: back
// where it was); from there Left and Right walk the button and the tabs, Down or Enter opens the menu or
// enters the tab's bar, Escape goes back. A tab caption with "&" switches to it with Alt and its letter.
class TRibbon : public QWidget {
    Q_OBJECT
public:
    explicit TRibbon(QWidget* parent = nullptr);
    ~TRibbon() override;

    QToolButton* ApplicationButton() const { return FApplicationButton; }
    QMenu* ApplicationMenu() const { return FApplicationMenu; }
    QTabBar* Tabs() const { return FTabs; }
    // Adds a tab showing the bar; returns its index.
    int AddTab(const QString& caption, TRibbonBar* bar);
    TRibbonBar* Bar(int tab) const;

    void SetColourScheme(const QString& skinName);
    const QString& ColourScheme() const { return FColourScheme; }

    // The focus on the application button, or back to where it was before.
    void EnterKeyboardMode();
    void LeaveKeyboardMode();
    bool InKeyboardMode() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool WindowKey(QObject* watched, QEvent* event);
    bool RibbonKey(QObject* watched, QKeyEvent* event);
    void EnterBar();

    QPointer<QWidget> FFocusBefore;
    bool FAltAlone = false;
    QToolButton* FApplicationButton = nullptr;
    QMenu* FApplicationMenu = nullptr;
    QTabBar* FTabs = nullptr;
    QStackedWidget* FPages = nullptr;
    QString FColourScheme;
};
