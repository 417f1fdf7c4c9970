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
    // The text of edMessage; "\r\n", "\r" and "\n" each start a new line.
    void SetMessageText(const QString& text);
    static QString NormalisedLineBreaks(QString text);

protected:
    void FormShow() override;
    // The smallest size of edMessage.
    virtual QSize MessageMinimumSize() const;

private:
    QPlainTextEdit* FMessage = nullptr;
    QPushButton* FOK = nullptr;
};

// Shows Text in a new modal message window; each line break starts a new line.
void ShowMessageDialog(const QString& text);
