#pragma once

// The base of every dialog: a thin strip in the current skin's colour on top, a layout area below, sized to
// its content whenever it is shown, and freed when it closes.

#include <QDialog>

class QVBoxLayout;
class QWidget;

class TfmBaseForm : public QDialog {
    Q_OBJECT
public:
    explicit TfmBaseForm(QWidget* parent = nullptr);

    // Height of the top strip, in pixels.
    static constexpr int StripHeight = 6;

    // Descendants put their controls into this layout (the root group).
    QVBoxLayout* BaseLayoutGroup_Root() const { return FRoot; }
    QWidget* BaseRibbon() const { return FRibbon; }

protected:
    // Descendants that handle showing call the base first, then fill their controls.
    virtual void FormShow();
    void showEvent(QShowEvent* event) override;
    // Gives the window the size of its content.
    void FitToContent();
    void CentreOnScreen();

private:
    QWidget* FRibbon = nullptr;
    QWidget* FBaseLayout = nullptr;
    QVBoxLayout* FRoot = nullptr;
};
