// Expressions of report cells (the part between [ and ] in a cell's text, a
// highlight condition):
//
//   variables            PubSerialNo, <PubSerialNo>   (plain text values)
//   dataset fields       <DetailDataSet."amount">, <DetailDataSet.amount>
//   page numbers         Page, TotalPages
//   data line            <Line#> (1-based record number of the data band)
//   current time         Now
//   functions            FormatFloat(',0.00', x), FormatDateTime('yyyy-MM-dd', Now),
//                        IIf(condition, a, b)
//   literals             'text' ('' is a quote), 12, 3.5, True, False
//   operators            not;  * / div mod;  + -;  = <> < > <= >=;  and;  or
//                        (tightest first; parentheses group)
//
// Keywords and names ignore case. "+" concatenates when either side is text;
// the other operators read text as a number (blank text is 0). A value is
// never parsed again: a variable holding "'" or "[Page]" is that text.
//
// Names are resolved when the expression is compiled, against a scope of
// variables and datasets; an unknown name or a syntax error is reported
// then, naming the expression.
#pragma once

#include "KyExport.h"

#include <QString>

#include <utility>
#include <vector>

class TKyReportDataSet;
class QDateTime;

struct KY_EXPORT TKyReportValue {
  enum TKind { vkNull, vkText, vkNumber, vkBoolean, vkDateTime };
  TKind Kind = vkNull;
  double Number = 0; // numbers, date-time numbers, Booleans as 0/1
  QString Text;

  static TKyReportValue FromText(QString aText) { return {vkText, 0, std::move(aText)}; }
  static TKyReportValue FromNumber(double aNumber) { return {vkNumber, aNumber, {}}; }
  static TKyReportValue FromBoolean(bool aValue) { return {vkBoolean, aValue ? 1.0 : 0.0, {}}; }
  static TKyReportValue FromDateTime(double aValue) { return {vkDateTime, aValue, {}}; }
  // The value as printed without a display format.
  QString ToText() const;
  // False for text that is not a number.
  bool ToNumber(double& aNumber) const;
  bool IsTrue() const;
};

// What names mean while a report is prepared.
struct TKyReportScope {
  std::vector<std::pair<QString, QString>> Variables;                 // name, value
  std::vector<std::pair<QString, const TKyReportDataSet*>> DataSets; // name, data
};

// The moment of evaluation.
struct TKyReportEnv {
  const TKyReportScope* Scope = nullptr;
  std::vector<int> Records; // the current record of each dataset of the scope
  int Page = 0, TotalPages = 0, Line = 0;
  double Now = 0; // date-time number
};

class KY_EXPORT TKyReportExpression {
public:
  // Throws ky::Error "表达式【...】错误：..." naming the expression.
  void Compile(const QString& aText, const TKyReportScope& aScope);
  // Throws ky::Error "表达式【...】计算出错：..." (a division by zero, text
  // that is not a number, a date out of range).
  TKyReportValue Evaluate(const TKyReportEnv& aEnv) const;
  const QString& Text() const { return FText; }
  bool UsesTotalPages() const { return FUsesTotalPages; }
  // Whether the value may change from page to page or line to line.
  bool UsesPage() const { return FUsesPage; }

  struct TNode;

private:
  TKyReportValue Eval(int aNode, const TKyReportEnv& aEnv) const;
  QString FText;
  std::vector<TNode> FNodes;
  int FRoot = -1;
  bool FUsesTotalPages = false, FUsesPage = false;
  friend class TKyReportExprParser;
};

struct TKyReportExpression::TNode {
  enum TOp {
    opConst, opVariable, opField, opPage, opTotalPages, opLine, opNow,
    opNeg, opNot, opAdd, opSub, opMul, opDiv, opIntDiv, opMod,
    opEq, opNe, opLt, opGt, opLe, opGe, opAnd, opOr,
    opFormatFloat, opFormatDateTime, opIIf
  };
  TOp Op = opConst;
  int A = -1, B = -1, C = -1; // operands
  int Index = 0, Field = 0;   // variable or dataset, field
  TKyReportValue Value;       // constants
};

namespace ky {
// Today's date-time number (days since 1899-12-30) from a QDateTime.
KY_EXPORT double ReportDateTimeNumber(const QDateTime& aDateTime);
} // namespace ky
