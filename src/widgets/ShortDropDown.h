#pragma once

#include <QComboBox>

// A list to choose from whose drop-down shows at most MaxRows rows, however many entries it has.
class TShortDropDown : public QComboBox {
public:
    static constexpr int MaxRows = 20;

    explicit TShortDropDown(QWidget* parent = nullptr);

    void showPopup() override;
};
