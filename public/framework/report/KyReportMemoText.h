// A text cell's text, compiled: literal runs and [expression] parts. Inside
// the brackets a "]" within a quoted string does not close the expression.
#pragma once

#include "KyExport.h"
#include "KyReportExpression.h"
#include "KyReportTemplate.h"

#include <vector>

class KY_EXPORT TKyReportMemoText {
public:
  // Throws ky::Error naming the faulty expression (an unclosed "[" too).
  void Compile(const QString& aText, const TKyReportScope& aScope);
  // The printed text: expressions' values through aFormat.
  QString Evaluate(const TKyReportEnv& aEnv, const TKyDisplayFormat& aFormat) const;
  bool UsesTotalPages() const;
  // Whether the text may differ between two evaluations of one report.
  bool IsConstant() const { return FExprs.empty(); }

private:
  struct TPart {
    QString Literal;
    int Expr = -1;
  };
  std::vector<TPart> FParts;
  std::vector<TKyReportExpression> FExprs;
};
