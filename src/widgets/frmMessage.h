#pragma once

#include "frmBaseForm.h"

class QPlainTextEdit;
class QPushButton;

// The modal message window "Poruka".
class TfmMessage : public TfmBaseForm {
    Q_OBJECT
public:
    explicit TfmMessage(QWidget* parent = nullptr);
    QPlainTextEdit* edMessage() const { return FMessage; }
    QPushButton* btOK() const { return FOK; }

private:
    QPlainTextEdit* FMessage = nullptr;
    QPushButton* FOK = nullptr;
};

// Shows Text in a new modal message window; each line break starts a new line.
void ShowMessageDialog(const QString& text);
