// Writing a form's inputs as a form-data file, and the enciphered copies of
// its input values.
#include "KyEncryption.h"
#include "KyError.h"
#include "KyFormDataParts.h"
#include "KyFormSet.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KySysPath.h"
#include "RzButtonEdit.h"
#include "RzCheckBox.h"
#include "RzCheckTree.h"
#include "RzComboBox.h"
#include "RzDateTimeEdit.h"
#include "RzDateTimePicker.h"
#include "RzEdit.h"
#include "RzMemo.h"
#include "RzNumericEdit.h"
#include "RzRadioButton.h"
#include "RzRichEdit.h"
#include "RzTreeView.h"

#include <QApplication>
#include <QPointer>

namespace {

// Compares the exact class, not inheritance, so a subclass never matches here; the qobject_cast
// tests further down match subclasses as well. The exact tests therefore come first, and each edit
// class they cover is listed by name.
template <class T> bool Is(const QWidget* w) { return w->metaObject() == &T::staticMetaObject; }

// Each call appends a new attribute and writes the text as UTF-8. Every attribute name is set only
// once per element.
void Set(TKyXMLNode aNode, const char* aName, const QString& aValue) {
  aNode.append_attribute(aName) = aValue.toUtf8().constData();
}
void Set(TKyXMLNode aNode, const char* aName, const char* aValue) { aNode.append_attribute(aName) = aValue; }

// Walks the tree depth first and writes each item under its parent's element, named Item plus its
// position among its siblings. For example, two top items, the second with one child, give Item0
// and Item1, and Item1 holds its own Item0. The loader accepts only names of this shape, and
// writes CheckStateIndex only for check trees.
void SaveNodes(const QTreeWidgetItem* aParent, TKyXMLNode aElement, bool aChecks) {
  for (int i = 0; i < aParent->childCount(); ++i) {
    const QTreeWidgetItem* node = aParent->child(i);
    TKyXMLNode e = aElement.append_child(("Item" + std::to_string(i)).c_str());
    Set(e, "Text", node->text(0));
    Set(e, "ImageIndex", QString::number(TRzTreeView::ImageIndex(node)));
    Set(e, "SelectedIndex", QString::number(TRzTreeView::SelectedIndex(node)));
    if (aChecks) Set(e, "CheckStateIndex", QString::number(TRzCheckTree::CheckStateIndex(node)));
    SaveNodes(node, e, aChecks);
  }
}

// One component's element; false for classes that are not written.
bool SaveComponent(QWidget* w, TKyXMLNode root, const std::function<void()>& aRowDone) {
  // The element is made only inside a branch and is named after the component. FormComponents lets
  // through only names that are valid element names.
  const auto element = [&] { return root.append_child(w->objectName().toUtf8().constData()); };
  if (Is<TRzEdit>(w) || Is<TRzButtonEdit>(w) || Is<TKyPassEdit>(w)) {
    auto* e = static_cast<TRzEdit*>(w);
    TKyXMLNode n = element();
    Set(n, "Value", e->Value());
    // A password never reaches a file, not even as its length in decoys.
    Set(n, "Text", Is<TKyPassEdit>(w) ? QString() : e->text());
    // When the Enabled attribute is missing, the loader reads it as false and disables the
    // control. That is why every branch writes it.
    Set(n, "Enabled", ky::BoolText(e->isEnabled()));
  } else if (Is<TRzNumericEdit>(w)) {
    auto* e = static_cast<TRzNumericEdit*>(w);
    TKyXMLNode n = element();
    // Writes up to 15 significant digits, so 0.1 is stored as "0.1" and not as its full binary
    // expansion.
    Set(n, "Value", QString::number(e->Value(), 'g', 15));
    Set(n, "Text", e->text());
    Set(n, "Enabled", ky::BoolText(e->isEnabled()));
  } else if (auto* m = qobject_cast<TRzMemo*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Text", m->Text());
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
  } else if (auto* r = qobject_cast<TRzRichEdit*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Text", r->Text());
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
  } else if (auto* c = qobject_cast<TRzComboBox*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Text", c->currentText());
    Set(n, "ItemIndex", QString::number(c->currentIndex()));
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
    // Writes the items in list order, each with its text and value. The loader rebuilds the list
    // in the same order before it restores ItemIndex, so the index points at the same item again.
    for (int i = 0; i < c->count(); ++i) {
      TKyXMLNode item = n.append_child("Item");
      Set(item, "Text", c->itemText(i));
      Set(item, "Value", c->ItemValue(i));
    }
  } else if (auto* t = qobject_cast<TRzTreeView*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
    // Check trees are found through the cast so that their CheckStateIndex is saved too.
    SaveNodes(t->invisibleRootItem(), n, qobject_cast<TRzCheckTree*>(w) != nullptr);
  } else if (auto* d = qobject_cast<TRzDateTimeEdit*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Value", d->ValueText());
    Set(n, "Text", d->text());
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
  } else if (auto* p = qobject_cast<TRzDateTimePicker*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Value", p->ValueText());
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
  } else if (qobject_cast<TRzCheckBox*>(w) || qobject_cast<TRzRadioButton*>(w)) {
    TKyXMLNode n = element();
    Set(n, "Checked", ky::BoolText(static_cast<QAbstractButton*>(w)->isChecked()));
    Set(n, "Enabled", ky::BoolText(w->isEnabled()));
  } else {
    // The element is made before the list unit is asked, because SaveListControl fills it. When no
    // list part takes the control, the empty element is removed, so the file has no trace of that
    // class. Returning false also skips the pump for it.
    TKyXMLNode n = element();
    if (ky::SaveListControl(w, n, aRowDone)) return true;
    root.remove_child(n);
    return false;
  }
  return true;
}

// Converts through std::string, so the text passes to KyEncryptString as UTF-8.
QString Encrypt(const QString& aText) { return QString::fromStdString(KyEncryptString(aText.toStdString())); }

} // namespace

// Normalises the name, for example "trade" to "trade.xml", and gives it back in aFileName. It
// writes one element per named component into the temp directory and returns 0, or returns -1 with
// the reason. With aProcessMessages, events are pumped after each component and each grid row.
// Because the form may close during a pump, each pump is followed by a check that aborts the save.
int KySaveFormDataToXML(QWidget* aForm, std::string& aFileName, std::string& aErrorText, bool aProcessMessages) {
  aErrorText.clear();
  aFileName = ky::FormDataFileName(aFileName);
  try {
    if (!ky::IsPlainDataFileName(aFileName)) ky::Raise(ky::Format("文件名不合法：%s", aFileName.c_str()));
    if (!aForm) ky::Raise("窗体不存在！");
    const QPointer<QWidget> form = aForm;
    // Visibility is taken before the walk. A form that was shown and is hidden later counts as
    // closed, while a form that was never shown is checked only for deletion.
    const bool shown = aForm->isVisible();
    const auto pump = [&] {
      if (!aProcessMessages) return;
      QApplication::processEvents();
      ky::CheckFormAlive(form, shown);
    };
    TKyXMLDoc doc("", "KyForm");
    TKyXMLNode root = doc.RootNode();
    // The list is a snapshot of guarded pointers. A control that is deleted while events are
    // pumped turns null and is skipped, instead of being read after it is freed.
    QList<QPointer<QWidget>> components;
    for (QWidget* w : ky::FormComponents(aForm)) components.append(w);
    for (const QPointer<QWidget>& w : components) {
      if (!w) continue; // a control the form dropped meanwhile
      // The pump is also passed in as the row callback, so grids pump after every row as well as
      // once after the whole component.
      if (SaveComponent(w, root, pump)) pump();
    }
    doc.SaveToFile(KyGetTempPath() + aFileName);
    return 0;
  } catch (const std::exception& e) {
    aErrorText = ky::Format("生成XML数据文件出错！错误原因：%s", e.what());
    return -1;
  }
}

// This overload keeps the caller's name constant and never pumps events. The normalised name is
// discarded.
int KySaveFormDataToXML(QWidget* aForm, const std::string& aFileName, std::string& aErrorText) {
  std::string name = aFileName;
  return KySaveFormDataToXML(aForm, name, aErrorText, false);
}

// Stores enciphered copies of each control's values on the control itself. The first cast that
// matches wins, so pass edits take their own branch ahead of the general edit branch. It returns
// false for a null form, or after showing the error when an exception is thrown.
bool KyEncryptFormData(QWidget* aForm) {
  if (!aForm) return false;
  try {
    for (QWidget* w : ky::FormComponents(aForm)) {
      if (auto* p = qobject_cast<TKyPassEdit*>(w)) {
        p->SetEncryptValue(Encrypt(p->Value()));
        // The plain password is held only in this local string, which is zeroed once it has been
        // enciphered.
        std::string pass = p->PassWord();
        p->SetEncryptText(QString::fromStdString(KyEncryptString(pass)));
        std::fill(pass.begin(), pass.end(), '\0');
      } else if (auto* n = qobject_cast<TRzNumericEdit*>(w)) {
        n->SetEncryptValue(Encrypt(QString::number(n->Value(), 'g', 15)));
        n->SetEncryptText(Encrypt(n->text()));
      } else if (auto* e = qobject_cast<TRzEdit*>(w)) {
        // The edit of a combo box is a part of it: the combo box keeps its copies.
        if (qobject_cast<TRzComboBox*>(w->parentWidget())) continue;
        e->SetEncryptValue(Encrypt(e->Value()));
        e->SetEncryptText(Encrypt(e->text()));
      } else if (auto* m = qobject_cast<TRzMemo*>(w)) {
        m->SetEncryptText(Encrypt(m->Text()));
      } else if (auto* r = qobject_cast<TRzRichEdit*>(w)) {
        r->SetEncryptText(Encrypt(r->Text()));
      } else if (auto* c = qobject_cast<TRzComboBox*>(w)) {
        // The two lists run parallel to the combo's items, in the same order and of the same
        // length.
        QStringList values, items;
        for (int i = 0; i < c->count(); ++i) {
          values << Encrypt(c->ItemValue(i));
          items << Encrypt(c->itemText(i));
        }
        c->SetEncryptValues(values);
        c->SetEncryptItems(items);
      } else if (auto* d = qobject_cast<TRzDateTimeEdit*>(w)) {
        d->SetEncryptValue(Encrypt(d->ValueText()));
        d->SetEncryptText(Encrypt(d->text()));
      } else if (auto* k = qobject_cast<TRzDateTimePicker*>(w)) {
        k->SetEncryptValue(Encrypt(k->ValueText()));
      } else {
        // Any other class goes to the list unit, which acts only on code selectors.
        ky::EncryptListControl(w);
      }
    }
    return true;
  } catch (const std::exception& e) {
    KyMessageError("界面数据加密出错！", e.what());
    return false;
  }
}
