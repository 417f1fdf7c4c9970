#pragma once

// The command area of the main window, built from plain widgets: an application button with its menu, tab
// headers, and per tab a bar of captioned groups. Its colour scheme follows the skin.

#include <QString>
#include <QToolButton>
#include <QWidget>

class QActionGroup;
class QHBoxLayout;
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

class TRibbon : public QWidget {
    Q_OBJECT
public:
    explicit TRibbon(QWidget* parent = nullptr);

    QToolButton* ApplicationButton() const { return FApplicationButton; }
    QMenu* ApplicationMenu() const { return FApplicationMenu; }
    QTabBar* Tabs() const { return FTabs; }
    // Adds a tab showing the bar; returns its index.
    int AddTab(const QString& caption, TRibbonBar* bar);
    TRibbonBar* Bar(int tab) const;

    void SetColourScheme(const QString& skinName);
    const QString& ColourScheme() const { return FColourScheme; }

private:
    QToolButton* FApplicationButton = nullptr;
    QMenu* FApplicationMenu = nullptr;
    QTabBar* FTabs = nullptr;
    QStackedWidget* FPages = nullptr;
    QString FColourScheme;
};
