/*
 * Asks the question with Cancel through ky::AskQuestion, with frmQuestionEx as the dialog slot and
 * the flag set to true.
 */
#include "KyFormQuestionEx.h"

TfrmQuestionEx* frmQuestionEx = nullptr;

int LoadMessageQuestionEx(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg) {
  return ky::AskQuestion(frmQuestionEx, true, aMessage, aDefaultButton, aErrMsg);
}
