/*
 * Implements the parts the bank dialogs share. The constructor sizes the base lookup dialog at 524
 * by 360 and keeps the answer's field names for the bank number and name. AddBankFields and
 * AddBankColumns build the two conditions and the two grid columns, and TakeResults joins the
 * chosen rows' values by those same field names. RequireNoOrName and AddBankNoAndName read
 * edtBankNo and edtBankName, so AddBankFields must run before either is called.
 */
#include "KyBankLookupDialog.h"

#include "KyQtText.h"
#include "KyXMLDoc.h"
#include "RzEdit.h"

#include <utility>

namespace {

// The largest number of characters the number and name edits take, and the number column's fixed
// width.
constexpr int kNoLength = 12;
constexpr int kNameLength = 60;
constexpr int kNoWidth = 150;

} // namespace

TKyBankLookupDialog::TKyBankLookupDialog(const char* aObjectName, const QString& aCaption,
                                         const std::string& aHelpKeyword, int aConditionHeight, QString aNoField,
                                         QString aNameField)
    : TKyLookupDialog(aObjectName, aCaption, 524, 360, aHelpKeyword, aConditionHeight),
      FNoField(std::move(aNoField)), FNameField(std::move(aNameField)) {}

void TKyBankLookupDialog::AddBankFields(int aNoRow, int aNoPair, const QString& aNoLabel, int aNameRow, int aNamePair,
                                        const QString& aNameLabel) {
  edtBankNo = AddTextField(aNoRow, aNoPair, aNoLabel, "edtBankNo", kNoLength);
  edtBankName = AddTextField(aNameRow, aNamePair, aNameLabel, "edtBankName", kNameLength);
}

void TKyBankLookupDialog::AddBankColumns(const QString& aNoCaption, const QString& aNameCaption, int aNameWidth) {
  AddColumn(aNoCaption, FNoField, kNoWidth);
  // Kept so that WidenedColumn can return the name column.
  FNameColumn = AddColumn(aNameCaption, FNameField, aNameWidth);
}

bool TKyBankLookupDialog::RequireNoOrName(const char* aMessage) {
  // Text that is only whitespace counts as not given, on either edit.
  if (!edtBankNo->text().trimmed().isEmpty() || !edtBankName->text().trimmed().isEmpty()) return true;
  KyMessageInformation(aMessage);
  edtBankNo->setFocus();
  return false;
}

void TKyBankLookupDialog::AddBankNoAndName(TKyXMLDoc& aDoc) const {
  aDoc.AppendChildNode("body", "bank_no", ky::S(edtBankNo->text().trimmed()));
  aDoc.AppendChildNode("body", "bank_name", ky::S(edtBankName->text().trimmed()));
}

void TKyBankLookupDialog::TakeResults(const std::vector<int>& aRows) {
  BankNo = Joined(aRows, FNoField, '/');
  BankName = Joined(aRows, FNameField, ';');
}

QWidget* TKyBankLookupDialog::FirstFocus() const { return edtBankName; }
