/*
 * Compiles report expressions into a flat node list and evaluates them. TKyReportExprParser is a
 * recursive descent parser with precedence from lowest to highest: or, and, one comparison, + and
 * -, then *, /, div and mod, then unary operators, then primaries. It resolves variable and
 * dataset field names to scope indexes at compile time and caps tree depth. Eval walks the nodes
 * recursively over TKyReportValue, which converts between text, number, boolean and date-time as
 * each operator needs.
 */
#include "KyReportExpression.h"

#include "KyError.h"
#include "KyFormatMask.h"
#include "KyReportDataSet.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using TNode = TKyReportExpression::TNode;

// Deep enough for any real cell, shallow enough for the stack.
constexpr int kMaxDepth = 200;

// Converts UTF-8 bytes to QString using the string's explicit length.
QString FromStd(const std::string& aText) { return QString::fromUtf8(aText.data(), qsizetype(aText.size())); }

// Letters, digits and underscore make up names and keywords.
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

// Date-times print as year-month-day with time; booleans print as True or False; null prints as
// empty text.
QString TKyReportValue::ToText() const {
  switch (Kind) {
  case vkText: return Text;
  case vkNumber: return FromStd(ky::FormatFloat("", Number));
  case vkBoolean: return Number != 0 ? QStringLiteral("True") : QStringLiteral("False");
  case vkDateTime: return FromStd(ky::FormatDateTime("yyyy-mm-dd hh:nn:ss", Number));
  case vkNull: break;
  }
  return {};
}

// Only text can fail to convert. Blank text reads as 0, and text that does not parse, or parses to
// infinity or NaN, returns false.
bool TKyReportValue::ToNumber(double& aNumber) const {
  if (Kind != vkText) {
    aNumber = Number;
    return true;
  }
  const QString text = Text.trimmed();
  if (text.isEmpty()) {
    aNumber = 0;
    return true;
  }
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return false;
  aNumber = value;
  return true;
}

// Text is false when empty, "0" or "false" in any case, so "False" is false while " 0" is true.
bool TKyReportValue::IsTrue() const {
  if (Kind == vkNull) return false;
  if (Kind != vkText) return Number != 0;
  return !Text.isEmpty() && Text != QLatin1String("0") && Text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// Days since 1899-12-30 plus the fraction of the day elapsed. Example: 1900-01-01 at 12:00 gives 2
// + 0.5 = 2.5.
double ky::ReportDateTimeNumber(const QDateTime& aDateTime) {
  static const QDate zero(1899, 12, 30);
  const QTime t = aDateTime.time();
  return double(zero.daysTo(aDateTime.date())) + double(t.msecsSinceStartOfDay()) / 86400000.0;
}

// Recursive descent over the expression's text, building the node list.
class TKyReportExprParser {
public:
  TKyReportExprParser(TKyReportExpression& aExpr, const TKyReportScope& aScope)
      : E(aExpr), S(aScope), T(aExpr.FText) {}

  // After the whole expression parses, any text left over is an error. This is how "1 2" and
  // chained comparisons fail.
  void Parse() {
    E.FRoot = ParseOr();
    SkipBlanks();
    if (P < T.size()) Fail(QStringLiteral("位置 %1 处有多余的内容“%2”").arg(P + 1).arg(T.mid(P, 10)));
  }

private:
  [[noreturn]] void Fail(const QString& aReason) { throw ky::Error(aReason.toStdString()); }

  void SkipBlanks() {
    while (P < T.size() && T[P].isSpace()) ++P;
  }

  // Leading blanks are skipped before matching, so every symbol may be preceded by spaces.
  bool Eat(const char* aSymbol) {
    SkipBlanks();
    const QLatin1String s(aSymbol);
    if (!QStringView(T).mid(P).startsWith(s)) return false;
    P += s.size();
    return true;
  }

  // A keyword: the word itself, not the start of a longer name.
  bool EatWord(const char* aWord) {
    SkipBlanks();
    const QLatin1String w(aWord);
    if (!QStringView(T).mid(P).startsWith(w, Qt::CaseInsensitive)) return false;
    // Rejects a keyword followed by a name character, so "order" is not read as "or" followed by
    // "der".
    if (P + w.size() < T.size() && IsNameChar(T[P + w.size()])) return false;
    P += w.size();
    return true;
  }

  void Expect(const char* aSymbol) {
    if (!Eat(aSymbol)) Fail(QStringLiteral("位置 %1 处缺少“%2”").arg(P + 1).arg(QLatin1String(aSymbol)));
  }

  // Long chains ("1+1+1...") are built by loops, not by recursion: the depth
  // of the tree is counted here, so that evaluating it stays within the stack.
  int Add(TNode aNode) {
    // A node is one deeper than its deepest operand. Leaves are 1, so "1+1+1" gives 1, then 2,
    // then 3 as each + is added.
    int depth = 1;
    for (int operand : {aNode.A, aNode.B, aNode.C})
      if (operand >= 0) depth = std::max(depth, Depths[size_t(operand)] + 1);
    if (depth > kMaxDepth) Fail(QStringLiteral("嵌套层数过多"));
    E.FNodes.push_back(std::move(aNode));
    Depths.push_back(depth);
    return int(E.FNodes.size()) - 1;
  }
  int Binary(TNode::TOp aOp, int aA, int aB) {
    TNode n;
    n.Op = aOp;
    n.A = aA;
    n.B = aB;
    return Add(std::move(n));
  }

  // Counts the nesting of ParseOr and ParseUnary calls during parsing, guarding the parser's own
  // stack, while Add guards the finished tree.
  struct TDepth {
    explicit TDepth(TKyReportExprParser& aParser) : Parser(aParser) {
      if (++Parser.Depth > kMaxDepth) Parser.Fail(QStringLiteral("嵌套层数过多"));
    }
    ~TDepth() { --Parser.Depth; }
    TKyReportExprParser& Parser;
  };

  int ParseOr() {
    TDepth depth(*this);
    int left = ParseAnd();
    while (EatWord("or")) left = Binary(TNode::opOr, left, ParseAnd());
    return left;
  }

  int ParseAnd() {
    int left = ParseCompare();
    while (EatWord("and")) left = Binary(TNode::opAnd, left, ParseCompare());
    return left;
  }

  // At most one comparison per level: "1<2<3" parses "1<2" and leaves "<3", which Parse then
  // rejects.
  int ParseCompare() {
    int left = ParseAdditive();
    // Two-character operators first.
    static const std::pair<const char*, TNode::TOp> ops[] = {{"<>", TNode::opNe}, {"<=", TNode::opLe},
                                                             {">=", TNode::opGe}, {"=", TNode::opEq},
                                                             {"<", TNode::opLt},  {">", TNode::opGt}};
    // Without the ordering, "a<>b" would match "<" first and then fail on ">b".
    for (const auto& [symbol, op] : ops)
      if (Eat(symbol)) return Binary(op, left, ParseAdditive());
    return left;
  }

  int ParseAdditive() {
    int left = ParseTerm();
    for (;;) {
      if (Eat("+")) left = Binary(TNode::opAdd, left, ParseTerm());
      else if (Eat("-")) left = Binary(TNode::opSub, left, ParseTerm());
      else return left;
    }
  }

  // div and mod use EatWord, so a name such as "divisor" right after a term is not taken for an
  // operator.
  int ParseTerm() {
    int left = ParseUnary();
    for (;;) {
      if (Eat("*")) left = Binary(TNode::opMul, left, ParseUnary());
      else if (Eat("/")) left = Binary(TNode::opDiv, left, ParseUnary());
      else if (EatWord("div")) left = Binary(TNode::opIntDiv, left, ParseUnary());
      else if (EatWord("mod")) left = Binary(TNode::opMod, left, ParseUnary());
      else return left;
    }
  }

  int ParseUnary() {
    TDepth depth(*this);
    // A prefix operator builds its node after its operand, and -1 marks the unused operand slots.
    if (Eat("-")) return Binary(TNode::opNeg, ParseUnary(), -1);
    if (EatWord("not")) return Binary(TNode::opNot, ParseUnary(), -1);
    return ParsePrimary();
  }

  int Constant(TKyReportValue aValue) {
    TNode n;
    n.Value = std::move(aValue);
    return Add(std::move(n));
  }

  int Leaf(TNode::TOp aOp) {
    TNode n;
    n.Op = aOp;
    // These flags let callers ask whether a compiled expression reads the page count or the
    // position in the report.
    if (aOp == TNode::opTotalPages) E.FUsesTotalPages = true;
    if (aOp == TNode::opPage || aOp == TNode::opTotalPages || aOp == TNode::opLine) E.FUsesPage = true;
    return Add(std::move(n));
  }

  int ParsePrimary() {
    SkipBlanks();
    if (P >= T.size()) Fail(QStringLiteral("表达式不完整"));
    const QChar c = T[P];
    if (c == QLatin1Char('(')) {
      ++P;
      const int inner = ParseOr();
      Expect(")");
      return inner;
    }
    if (c == QLatin1Char('\'')) return Constant(TKyReportValue::FromText(ParseString()));
    // A number may start with a dot only if a digit follows, so ".5" is a number and "." alone is
    // an error.
    if (c.isDigit() || (c == QLatin1Char('.') && P + 1 < T.size() && T[P + 1].isDigit())) return ParseNumber();
    if (c == QLatin1Char('<')) return ParseReference();
    if (IsNameChar(c)) return ParseName();
    Fail(QStringLiteral("位置 %1 处不能识别“%2”").arg(P + 1).arg(c));
  }

  // Two single quotes inside a string stand for one quote: 'it''s' gives it's.
  QString ParseString() {
    QString text;
    ++P; // opening quote
    for (;;) {
      if (P >= T.size()) Fail(QStringLiteral("字符串缺少结束的单引号"));
      if (T[P] == QLatin1Char('\'')) {
        if (P + 1 < T.size() && T[P + 1] == QLatin1Char('\'')) {
          text += QLatin1Char('\'');
          P += 2;
          continue;
        }
        ++P;
        return text;
      }
      text += T[P++];
    }
  }

  int ParseNumber() {
    const qsizetype start = P;
    while (P < T.size() && (T[P].isDigit() || T[P] == QLatin1Char('.'))) ++P;
    if (P < T.size() && (T[P] == QLatin1Char('e') || T[P] == QLatin1Char('E'))) {
      qsizetype q = P + 1;
      if (q < T.size() && (T[q] == QLatin1Char('+') || T[q] == QLatin1Char('-'))) ++q;
      if (q < T.size() && T[q].isDigit()) {
        P = q;
        while (P < T.size() && T[P].isDigit()) ++P;
      }
    }
    bool ok = false;
    const double value = T.mid(start, P - start).toDouble(&ok);
    if (!ok || !std::isfinite(value)) Fail(QStringLiteral("数字“%1”格式错误").arg(T.mid(start, P - start)));
    return Constant(TKyReportValue::FromNumber(value));
  }

  // <Line#>, <Variable>, <DataSet."field"> or <DataSet.field>.
  int ParseReference() {
    // A reference runs to the first ">", so a name cannot contain ">".
    ++P; // '<'
    const qsizetype close = T.indexOf(QLatin1Char('>'), P);
    if (close < 0) Fail(QStringLiteral("“<”缺少对应的“>”"));
    const QString inner = T.mid(P, close - P).trimmed();
    P = close + 1;
    if (inner.compare(QLatin1String("Line#"), Qt::CaseInsensitive) == 0) return Leaf(TNode::opLine);
    const qsizetype dot = inner.indexOf(QLatin1Char('.'));
    // With no dot the reference is a variable, which lets <Page> name a variable even though bare
    // Page is the page number.
    if (dot < 0) return Variable(inner);
    QString field = inner.mid(dot + 1).trimmed();
    // Only the first dot splits the reference: <A.b.c> is field "b.c" of dataset A. Quotes around
    // the field are removed.
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
      field = field.mid(1, field.size() - 2);
    return Field(inner.left(dot).trimmed(), field);
  }

  // Resolved now to an index into the scope's variables. An unknown name fails at compile time,
  // not during evaluation.
  int Variable(const QString& aName) {
    for (size_t i = 0; i < S.Variables.size(); ++i)
      if (S.Variables[i].first.compare(aName, Qt::CaseInsensitive) == 0) {
        TNode n;
        n.Op = TNode::opVariable;
        n.Index = int(i);
        return Add(std::move(n));
      }
    Fail(QStringLiteral("变量【%1】不存在").arg(aName));
  }

  int Field(const QString& aDataSet, const QString& aField) {
    for (size_t i = 0; i < S.DataSets.size(); ++i) {
      if (S.DataSets[i].first.compare(aDataSet, Qt::CaseInsensitive) != 0) continue;
      // The first dataset whose name matches is used, and a missing field there fails without
      // looking further.
      const int field = S.DataSets[i].second->FieldIndex(aField);
      if (field < 0) Fail(QStringLiteral("数据集【%1】没有字段【%2】").arg(aDataSet, aField));
      TNode n;
      n.Op = TNode::opField;
      n.Index = int(i);
      n.Field = field;
      E.FUsesPage = true;
      return Add(std::move(n));
    }
    Fail(QStringLiteral("数据集【%1】不存在").arg(aDataSet));
  }

  int ParseName() {
    const qsizetype start = P;
    while (P < T.size() && IsNameChar(T[P])) ++P;
    const QString name = T.mid(start, P - start);
    auto is = [&](const char* aWord) { return name.compare(QLatin1String(aWord), Qt::CaseInsensitive) == 0; };
    // "Line#" is accepted without angle brackets too; the "#" is consumed here.
    if (is("Line") && P < T.size() && T[P] == QLatin1Char('#')) {
      ++P;
      return Leaf(TNode::opLine);
    }
    // Keywords are matched against the whole name, so "Pages" falls through to a variable lookup.
    if (is("Page")) return Leaf(TNode::opPage);
    if (is("TotalPages")) return Leaf(TNode::opTotalPages);
    if (is("Now")) return Leaf(TNode::opNow);
    if (is("True")) return Constant(TKyReportValue::FromBoolean(true));
    if (is("False")) return Constant(TKyReportValue::FromBoolean(false));
    if (is("FormatFloat")) return Call(TNode::opFormatFloat, 2, name);
    if (is("FormatDateTime")) return Call(TNode::opFormatDateTime, 2, name);
    if (is("IIf")) return Call(TNode::opIIf, 3, name);
    return Variable(name);
  }

  // Exactly aArgs comma-separated arguments, each a full expression; too few or too many is an
  // error.
  int Call(TNode::TOp aOp, int aArgs, const QString& aName) {
    if (!Eat("(")) Fail(QStringLiteral("函数 %1 缺少参数").arg(aName));
    TNode n;
    n.Op = aOp;
    int* operands[] = {&n.A, &n.B, &n.C};
    for (int i = 0; i < aArgs; ++i) {
      if (i > 0 && !Eat(","))
        Fail(QStringLiteral("函数 %1 需要 %2 个参数").arg(aName).arg(aArgs));
      *operands[i] = ParseOr();
    }
    if (!Eat(")")) Fail(QStringLiteral("函数 %1 需要 %2 个参数").arg(aName).arg(aArgs));
    return Add(std::move(n));
  }

  TKyReportExpression& E;
  const TKyReportScope& S;
  const QString& T;
  qsizetype P = 0;
  int Depth = 0;
  std::vector<int> Depths; // of each node's subtree
};

// On failure the node list is emptied and the root set to -1, so a later Evaluate returns a
// default value rather than a partial tree.
void TKyReportExpression::Compile(const QString& aText, const TKyReportScope& aScope) {
  FText = aText;
  FNodes.clear();
  FRoot = -1;
  FUsesTotalPages = FUsesPage = false;
  try {
    TKyReportExprParser(*this, aScope).Parse();
  } catch (const ky::Error& e) {
    FNodes.clear();
    FRoot = -1;
    ky::Raise(ky::Format("表达式【%s】错误：%s", aText.toStdString().c_str(), e.what()));
  }
}

TKyReportValue TKyReportExpression::Evaluate(const TKyReportEnv& aEnv) const {
  // An expression that was never compiled, or failed to compile, evaluates to a default value.
  if (FRoot < 0) return {};
  try {
    return Eval(FRoot, aEnv);
  } catch (const ky::Error& e) {
    ky::Raise(ky::Format("表达式【%s】计算出错：%s", FText.toStdString().c_str(), e.what()));
  }
}

namespace {

// Raises, quoting the value's text, when the value does not read as a number.
double Number(const TKyReportValue& aValue) {
  double n = 0;
  if (!aValue.ToNumber(n)) ky::Raise(ky::Format("“%s”不是数字", aValue.Text.toStdString().c_str()));
  return n;
}

long long Integer(const TKyReportValue& aValue) {
  const double n = std::trunc(Number(aValue));
  // Written as a negated comparison so that NaN fails too; infinity and magnitudes of 9e18 or more
  // are rejected.
  if (!(std::fabs(n) < 9.0e18)) ky::Raise("整数超出范围");
  return static_cast<long long>(n);
}

// Maps a dataset value to an expression value. An invalid QVariant becomes empty text, every
// numeric type becomes a number, and a date counts from midnight.
TKyReportValue FieldValue(const QVariant& aValue) {
  switch (aValue.typeId()) {
  case QMetaType::UnknownType: return TKyReportValue::FromText({});
  case QMetaType::Bool: return TKyReportValue::FromBoolean(aValue.toBool());
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Double:
  case QMetaType::Float: return TKyReportValue::FromNumber(aValue.toDouble());
  case QMetaType::QDateTime: return TKyReportValue::FromDateTime(ky::ReportDateTimeNumber(aValue.toDateTime()));
  case QMetaType::QDate: return TKyReportValue::FromDateTime(ky::ReportDateTimeNumber(aValue.toDate().startOfDay()));
  default: return TKyReportValue::FromText(aValue.toString());
  }
}

// Numbers compare as numbers when both sides read as numbers; the rest as text.
int Compare(const TKyReportValue& aA, const TKyReportValue& aB) {
  double a = 0, b = 0;
  // Two text values always compare as text, so '10' < '9' is true. A number against text that does
  // not parse also compares as text.
  const bool textOnly = aA.Kind == TKyReportValue::vkText && aB.Kind == TKyReportValue::vkText;
  if (!textOnly && aA.ToNumber(a) && aB.ToNumber(b)) return a < b ? -1 : (a > b ? 1 : 0);
  return aA.ToText().compare(aB.ToText());
}

} // namespace

// Recursive. Compile caps the tree depth at kMaxDepth, which bounds this recursion.
TKyReportValue TKyReportExpression::Eval(int aNode, const TKyReportEnv& aEnv) const {
  const TNode& n = FNodes[size_t(aNode)];
  using V = TKyReportValue;
  // Leaves, unary operators, and/or and IIf are handled here. And and or stop after the left side
  // when it decides the result; IIf evaluates only the chosen branch.
  switch (n.Op) {
  case TNode::opConst: return n.Value;
  case TNode::opVariable: return V::FromText(aEnv.Scope->Variables[size_t(n.Index)].second);
  case TNode::opField:
    return FieldValue(aEnv.Scope->DataSets[size_t(n.Index)].second->Value(aEnv.Records[size_t(n.Index)], n.Field));
  case TNode::opPage: return V::FromNumber(aEnv.Page);
  case TNode::opTotalPages: return V::FromNumber(aEnv.TotalPages);
  case TNode::opLine: return V::FromNumber(aEnv.Line);
  case TNode::opNow: return V::FromDateTime(aEnv.Now);
  case TNode::opNeg: return V::FromNumber(-Number(Eval(n.A, aEnv)));
  case TNode::opNot: return V::FromBoolean(!Eval(n.A, aEnv).IsTrue());
  case TNode::opAnd: return V::FromBoolean(Eval(n.A, aEnv).IsTrue() && Eval(n.B, aEnv).IsTrue());
  case TNode::opOr: return V::FromBoolean(Eval(n.A, aEnv).IsTrue() || Eval(n.B, aEnv).IsTrue());
  case TNode::opIIf: return Eval(n.A, aEnv).IsTrue() ? Eval(n.B, aEnv) : Eval(n.C, aEnv);
  default: break;
  }
  // Every remaining operator evaluates both operands, left first.
  const V a = Eval(n.A, aEnv);
  const V b = Eval(n.B, aEnv);
  switch (n.Op) {
  case TNode::opAdd:
    // Variables are always text, so <Var> + 1 concatenates while <Var> - 1 subtracts. A date-time
    // plus a number adds days.
    if (a.Kind == V::vkText || b.Kind == V::vkText) return V::FromText(a.ToText() + b.ToText());
    if (a.Kind == V::vkDateTime || b.Kind == V::vkDateTime) return V::FromDateTime(a.Number + b.Number);
    return V::FromNumber(Number(a) + Number(b));
  case TNode::opSub: return V::FromNumber(Number(a) - Number(b));
  case TNode::opMul: return V::FromNumber(Number(a) * Number(b));
  case TNode::opDiv: {
    const double d = Number(b);
    if (d == 0) ky::Raise("除数不能为零");
    return V::FromNumber(Number(a) / d);
  }
  case TNode::opIntDiv:
  case TNode::opMod: {
    // Both operands are truncated toward zero, and the C++ sign rules apply: -7 div 2 is -3 and -7
    // mod 2 is -1.
    const long long x = Integer(a), y = Integer(b);
    if (y == 0) ky::Raise("除数不能为零");
    // A divisor of -1 is answered directly: mod gives 0 and div gives the negation of x.
    if (y == -1) return V::FromNumber(n.Op == TNode::opMod ? 0.0 : -double(x));
    return V::FromNumber(double(n.Op == TNode::opMod ? x % y : x / y));
  }
  case TNode::opEq: return V::FromBoolean(Compare(a, b) == 0);
  case TNode::opNe: return V::FromBoolean(Compare(a, b) != 0);
  case TNode::opLt: return V::FromBoolean(Compare(a, b) < 0);
  case TNode::opGt: return V::FromBoolean(Compare(a, b) > 0);
  case TNode::opLe: return V::FromBoolean(Compare(a, b) <= 0);
  case TNode::opGe: return V::FromBoolean(Compare(a, b) >= 0);
  // The left operand is the format text, the right operand the value. For FormatDateTime the value
  // is a day number as produced by ReportDateTimeNumber.
  case TNode::opFormatFloat:
    return V::FromText(FromStd(ky::FormatFloat(a.ToText().toStdString(), Number(b))));
  case TNode::opFormatDateTime:
    return V::FromText(FromStd(ky::FormatDateTime(a.ToText().toStdString(), Number(b))));
  default: break;
  }
  ky::Raise("未知的运算");
}
