/*
 * Applies layout and input settings from the global form-settings document to a form's components.
 * KyInitFormSet finds the form's element by key and resizes the form. It then matches each
 * component to a child element by object name and passes it to ApplyComponent, which chooses
 * attributes by the widget's class. A second pass applies TabOrder attributes after all components
 * are set. Out-of-range values raise through Invalid, and KyInitFormSet catches every exception
 * and reports it, leaving whatever was applied before. KyInitFormPubCode fills each component's
 * code list separately.
 */
#include "KyFormSet.h"

#include "KyControlPlacement.h"
#include "KyCodeSelect.h"
#include "KyError.h"
#include "KyFormDataParts.h"
#include "KyImage.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyShareUnit.h"
#include "RzBitBtn.h"
#include "RzBorder.h"
#include "RzButtonEdit.h"
#include "RzBmpButton.h"
#include "RzCheckBox.h"
#include "RzColorEdit.h"
#include "RzComboBox.h"
#include "RzDateTimeEdit.h"
#include "RzDateTimePicker.h"
#include "RzEdit.h"
#include "RzGroupBox.h"
#include "RzMemo.h"
#include "RzNumericEdit.h"
#include "RzPageControl.h"
#include "RzPanel.h"
#include "RzRadioButton.h"
#include "RzRichEdit.h"
#include "RzTabSheet.h"
#include "RzTreeView.h"
#include "RzURLLabel.h"

#include <QLabel>
#include <QWidget>

#include <limits>

namespace {

using ky::AttrBool;
using ky::AttrDate;
using ky::AttrFloat;
using ky::AttrInt;
using ky::AttrText;
using ky::HasAttr;

// Matches the exact class only, so a subclass does not count. This lets ApplyComponent tell
// TRzNumericEdit from TRzEdit before the inheritance-based casts below.
template <class T> bool Is(const QWidget* w) { return w->metaObject() == &T::staticMetaObject; }

// The settings come from the bank: a value no control can take is an error
// of the entry, never a silently odd layout.
[[noreturn]] void Invalid(const QWidget* w, const char* aAttr, TKyXMLNode aNode) {
  // The message names the control, the attribute and the attribute's raw text.
  ky::Raise(ky::Format("控件%s的属性%s的值不合法：%s", w->objectName().toUtf8().constData(), aAttr,
                       aNode.attribute(aAttr).as_string()));
}

int Ranged(const QWidget* w, TKyXMLNode aNode, const char* aAttr, int aLow, int aHigh) {
  // A missing or unreadable attribute reads as 0 and is range-checked like any other value.
  const int v = AttrInt(aNode, aAttr);
  if (v < aLow || v > aHigh) Invalid(w, aAttr, aNode);
  return v;
}

Qt::Alignment TextAlignment(int aAlignment) {
  // 1 gives right alignment, 2 gives centre, and 0 gives left; callers first limit the value to
  // 0..2 through Alignment.
  return aAlignment == 1 ? Qt::AlignRight : aAlignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
}

} // namespace

void ky::ApplyCommonSettings(QWidget* w, TKyXMLNode n, bool aOnlyPresent, bool aAlign, bool aSize) {
  // Without aOnlyPresent every attribute is applied, and a missing one reads as 0, empty or
  // hidden. With aOnlyPresent only the attributes present are applied.
  const auto use = [&](const char* a) { return !aOnlyPresent || HasAttr(n, a); };
  // Left and Top may range from -QWIDGETSIZE_MAX to QWIDGETSIZE_MAX, while sizes start at 0.
  constexpr int kFar = QWIDGETSIZE_MAX;
  QRect g = w->geometry();
  if (use("Left")) g.moveLeft(Ranged(w, n, "Left", -kFar, kFar));
  if (use("Top")) g.moveTop(Ranged(w, n, "Top", -kFar, kFar));
  if (aSize && use("Height")) g.setHeight(Ranged(w, n, "Height", 0, kFar));
  if (aSize && use("Width")) g.setWidth(Ranged(w, n, "Width", 0, kFar));
  // The geometry is set once after all four values, so the moves keep the size and the size
  // changes keep the top-left corner.
  w->setGeometry(g);
  if (use("Anchors")) {
    // Anchors flags left, top, right and bottom in that order. For example, "1101" anchors left,
    // top and bottom. Characters past the fourth are ignored, and a short text leaves the rest
    // unanchored.
    const QString a = AttrText(n, "Anchors");
    Qt::Edges sides;
    const Qt::Edge order[] = {Qt::LeftEdge, Qt::TopEdge, Qt::RightEdge, Qt::BottomEdge};
    for (int i = 0; i < 4; ++i)
      if (i < a.size() && a[i] == u'1') sides |= order[i];
    ky::SetAnchors(w, sides);
  }
  if (aAlign && use("Align")) ky::SetAlign(w, Ranged(w, n, "Align", ky::alNone, ky::alClient));
  // AttrBool is true only for "TRUE", so when all attributes are applied a missing Visible hides
  // the control.
  if (use("Visible")) w->setVisible(AttrBool(n, "Visible"));
}

namespace {

void ApplyCommon(QWidget* w, TKyXMLNode n, bool aOnlyPresent, bool aAlign = true, bool aSize = true) {
  ky::ApplyCommonSettings(w, n, aOnlyPresent, aAlign, aSize);
}

int Alignment(const QWidget* w, TKyXMLNode n) { return Ranged(w, n, "Alignment", 0, 2); }
int LimitType(const QWidget* w, TKyXMLNode n, const char* aAttr = "LimitType") {
  return Ranged(w, n, aAttr, ltNoLimit, ltNotInLimit);
}
int MaxLength(const QWidget* w, TKyXMLNode n) { return Ranged(w, n, "MaxLength", 0, QWIDGETSIZE_MAX); }

void ApplyEdit(TRzEdit* e, TKyXMLNode n, bool aLimitType = true) {
  ApplyCommon(e, n, false);
  e->setAlignment(TextAlignment(Alignment(e, n)) | Qt::AlignVCenter);
  if (aLimitType) e->SetLimitType(LimitType(e, n));
  e->SetLimitText(AttrText(n, "LimitText"));
  e->SetMaxLength(MaxLength(e, n));
}

// One component with its element: the attributes of its class (exact
// classes first, then by inheritance).
void ApplyComponent(QWidget* w, TKyXMLNode n) {
  if (Is<TRzPanel>(w)) {
    ApplyCommon(w, n, false);
    // The value is still range-checked, so a bad Alignment raises even though nothing uses it.
    Alignment(w, n); // the panels here carry no caption to align
  } else if (Is<QLabel>(w) || Is<TRzURLLabel>(w)) {
    auto* l = static_cast<QLabel*>(w);
    l->setAlignment((l->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    ApplyCommon(w, n, false);
    l->setAlignment(TextAlignment(Alignment(w, n)) | Qt::AlignVCenter);
    // The caption replaces the text only when the attribute is present.
    if (HasAttr(n, "Caption")) l->setText(AttrText(n, "Caption"));
  } else if (Is<TRzEdit>(w) || Is<TRzButtonEdit>(w)) {
    ApplyEdit(static_cast<TRzEdit*>(w), n);
  } else if (Is<TRzNumericEdit>(w)) {
    auto* e = static_cast<TRzNumericEdit*>(w);
    ApplyEdit(e, n);
    e->SetAllowBlank(AttrBool(n, "AllowBlank"));
    e->SetBlankValue(AttrFloat(n, "BlankValue"));
    e->SetDisplayFormat(AttrText(n, "DisplayFormat"));
    e->SetMin(AttrFloat(n, "Min"));
    e->SetMax(AttrFloat(n, "Max"));
    // CheckRange is optional, while the other numeric attributes are always set (0, empty or false
    // when missing).
    if (HasAttr(n, "CheckRange")) e->SetCheckRange(AttrBool(n, "CheckRange"));
  } else if (Is<TRzColorEdit>(w)) {
    auto* c = static_cast<TRzColorEdit*>(w);
    ApplyCommon(w, n, false);
    c->SetLimitType(LimitType(w, n));
    c->SetLimitText(AttrText(n, "LimitText"));
  } else if (Is<TKyCodeSelect>(w)) {
    auto* s = static_cast<TKyCodeSelect*>(w);
    ApplyCommon(w, n, false);
    s->SetAlignment(Alignment(w, n));
    s->SetLimitType(LimitType(w, n));
    s->SetLimitText(AttrText(n, "LimitText"));
    s->SetCodeLimitType(LimitType(w, n, "CodeLimitType"));
    s->SetCodeLimitText(AttrText(n, "CodeLimitText"));
    s->SetMaxLength(MaxLength(w, n));
  } else if (Is<TKyPassEdit>(w)) {
    // A password edit takes the edit attributes except LimitType.
    ApplyEdit(static_cast<TRzEdit*>(w), n, false);
  } else if (auto* c = qobject_cast<TRzComboBox*>(w)) {
    ApplyCommon(w, n, false);
    c->SetLimitType(LimitType(w, n));
    c->SetLimitText(AttrText(n, "LimitText"));
    c->SetMaxLength(MaxLength(w, n));
  } else if (auto* d = qobject_cast<TRzDateTimeEdit*>(w)) {
    ApplyCommon(w, n, false);
    d->SetAlignment(Alignment(w, n));
    d->SetLimitType(LimitType(w, n));
    d->SetLimitText(AttrText(n, "LimitText"));
    d->SetMaxLength(MaxLength(w, n));
    d->SetFormat(AttrText(n, "Format"));
    d->SetMaxDate(AttrDate(n, "MaxDate"));
    d->SetMinDate(AttrDate(n, "MinDate"));
  } else if (auto* p = qobject_cast<TRzDateTimePicker*>(w)) {
    // For date pickers only the attributes present are applied, and Align is never applied. A
    // missing date attribute keeps the current limit.
    ApplyCommon(w, n, true, false);
    if (HasAttr(n, "Format")) p->SetFormat(AttrText(n, "Format"));
    if (HasAttr(n, "MaxDate")) p->SetMaxDate(AttrDate(n, "MaxDate"));
    if (HasAttr(n, "MinDate")) p->SetMinDate(AttrDate(n, "MinDate"));
  } else if (auto* m = qobject_cast<TRzMemo*>(w)) {
    ApplyCommon(w, n, false);
    m->SetAlignment(Alignment(w, n));
    m->SetLimitType(LimitType(w, n));
    m->SetLimitText(AttrText(n, "LimitText"));
    m->SetMaxLength(MaxLength(w, n));
  } else if (auto* r = qobject_cast<TRzRichEdit*>(w)) {
    ApplyCommon(w, n, false);
    r->SetAlignment(Alignment(w, n));
    r->SetMaxLength(MaxLength(w, n));
  } else if (auto* b = qobject_cast<TRzBitBtn*>(w)) {
    ApplyCommon(w, n, false);
    b->SetAlignment(Alignment(w, n));
  } else if (qobject_cast<TRzBmpButton*>(w)) {
    // Bitmap buttons take only the attributes present.
    ApplyCommon(w, n, true);
  } else if (qobject_cast<TRzBorder*>(w) || qobject_cast<TRzPageControl*>(w) || qobject_cast<TRzTreeView*>(w) ||
             qobject_cast<TRzRadioButton*>(w) || ky::IsListControl(w)) {
    ApplyCommon(w, n, false);
  } else if (auto* t = qobject_cast<TRzTabSheet*>(w)) {
    // A tab sheet takes only Visible, applied as the visibility of its tab, and a missing Visible
    // hides the tab.
    t->SetTabVisible(AttrBool(n, "Visible"));
  } else if (auto* x = qobject_cast<TRzCheckBox*>(w)) {
    ApplyCommon(w, n, false);
    x->SetAlignment(Alignment(w, n));
  } else if (Is<TImage>(w)) {
    ApplyCommon(w, n, false, true, false); // a picture keeps its size
  } else if (auto* g = qobject_cast<TRzGroupBox*>(w)) {
    ApplyCommon(w, n, true);
    if (HasAttr(n, "Alignment")) g->SetAlignment(Alignment(w, n));
    if (HasAttr(n, "Caption")) g->setTitle(AttrText(n, "Caption"));
  } else {
    // Every other class goes to the grid handler, which does nothing for widgets that are not
    // grids.
    ky::ApplyGridSettings(w, n);
  }
}

// Moves aControl to position aOrder among its siblings in the focus chain
// of aForm (past the end: last), keeping the others' order.
void SetTabOrder(QWidget* aForm, QWidget* aControl, int aOrder) {
  // The siblings are collected in their current focus-chain order without aControl, which is then
  // inserted at aOrder before the list is chained pairwise. For example, siblings A, B, C with
  // aOrder 1 for C give A, C, B.
  QWidget* parent = aControl->parentWidget();
  // A control with no parent has no siblings to order.
  if (!parent) return;
  QList<QWidget*> siblings;
  for (QWidget* w = aForm->nextInFocusChain(); w && w != aForm; w = w->nextInFocusChain())
    if (w->parentWidget() == parent && w != aControl && !siblings.contains(w)) siblings.append(w);
  siblings.insert(std::min<qsizetype>(aOrder, siblings.size()), aControl);
  for (qsizetype i = 1; i < siblings.size(); ++i) QWidget::setTabOrder(siblings[i - 1], siblings[i]);
}

} // namespace

void KyInitFormSet(QWidget* aForm) {
  // Nothing happens without a form or a loaded settings document.
  if (!aForm || !gKyFormSet) return;
  try {
    const TKyXMLNode root = gKyFormSet->RootNode();
    if (!root) ky::Raise("界面配置文件不是有效的XML文档！");
    const TKyXMLNode formNode = ky::ChildElement(root, QString::fromStdString(ky::FormKey(aForm)));
    // A form with no element keeps its design layout.
    if (!formNode) return;
    QSize size = aForm->size();
    // The form's size changes only for the attributes present.
    if (HasAttr(formNode, "Height")) size.setHeight(Ranged(aForm, formNode, "Height", 0, QWIDGETSIZE_MAX));
    if (HasAttr(formNode, "Width")) size.setWidth(Ranged(aForm, formNode, "Width", 0, QWIDGETSIZE_MAX));
    aForm->resize(size);

    bool tabOrders = false;
    for (QWidget* w : ky::FormComponents(aForm)) {
      const TKyXMLNode node = ky::ChildElement(formNode, w->objectName());
      if (!node) continue;
      ApplyComponent(w, node);
      // Records whether any component carries TabOrder, so the second pass runs only in that case.
      tabOrders = tabOrders || HasAttr(node, "TabOrder");
    }
    if (!tabOrders) return;
    const QList<QWidget*> components = ky::FormComponents(aForm);
    // Tab orders are applied in document order, after all components. A later element can move
    // earlier ones, so the final order depends on the order of the elements.
    for (TKyXMLNode c = formNode.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || !HasAttr(c, "TabOrder")) continue;
      // A missing, unreadable or negative TabOrder is skipped.
      const int order = AttrInt(c, "TabOrder", -1);
      if (order < 0) continue;
      const QString name = QString::fromUtf8(c.name());
      for (QWidget* w : components)
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) {
          SetTabOrder(aForm, w, order);
          break;
        }
    }
  } catch (const std::exception& e) {
    // An error stops the remaining settings, but everything already applied stays.
    KyMessageError("加载界面配置信息出错！", e.what());
  }
}

void KyInitFormPubCode(QWidget* aForm) {
  if (!aForm) return;
  // Each component is passed to FillPubCodeList, which fills a code list only when the widget
  // names a code type.
  for (QWidget* w : ky::FormComponents(aForm)) ky::FillPubCodeList(w);
}
