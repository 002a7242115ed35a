// The question with Cancel: "询问", the message, "是(&Y)", "否(&N)" and
// "取消(&C)" — the question form of KyFormQuestion.h with its third button.
#pragma once

#include "KyExport.h"
#include "KyFormQuestion.h"

#include <string>

using TfrmQuestionEx = TfrmQuestion;

KY_EXPORT extern TfrmQuestionEx* frmQuestionEx;

// Asks aMessage modally: 6, 7 or 2, or -1 with aErrMsg when the dialog could
// not be shown.
KY_EXPORT int LoadMessageQuestionEx(const std::string& aMessage, int aDefaultButton, std::string& aErrMsg);
