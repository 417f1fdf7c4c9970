#pragma once

#include "frmMessage.h"

#include <QIcon>

class QLabel;

// The program's icon in all its sizes.
QIcon ProgramIcon();

// "O Orvelanu": program name and version, an empty line, the maker, beside the program's icon.
class TfmAboutBox : public TfmMessage {
    Q_OBJECT
public:
    explicit TfmAboutBox(QWidget* parent = nullptr);
    QLabel* imProgramIcon() const { return FProgramIcon; }

protected:
    QSize MessageMinimumSize() const override;

private:
    QLabel* FProgramIcon = nullptr;
};
