// Putting a form-data file back into a form. The file of a trade entered on
// another machine is fetched from the file service first, which is why this
// unit belongs to the module layer.
#include "KyArchive.h"
#include "KyError.h"
#include "KyFileTransfer.h"
#include "KyFormDataParts.h"
#include "KyFormSet.h"
#include "KyMessage.h"
#include "KyPassEdit.h"
#include "KyPubFunction.h"
#include "KySysPath.h"
#include "KyText.h"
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
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>

#include <filesystem>

namespace {

using ky::AttrBool;
using ky::AttrFloat;
using ky::AttrInt;
using ky::AttrText;

// Exact-class match, as on the save side, so TKyPassEdit is not taken by the TRzEdit test.
template <class T> bool Is(const QWidget* w) { return w->metaObject() == &T::staticMetaObject; }

// Accepts "Item" followed by one or more digits and nothing else. "Item12" passes, while "Item"
// and "ItemA" do not.
bool IsItemName(const char* aName) {
  const std::string name = aName;
  if (name.size() <= 4 || name.compare(0, 4, "Item") != 0) return false;
  return name.find_first_not_of("0123456789", 4) == std::string::npos;
}

// Deeper than any tree of the forms; a file nesting further is damaged or
// hostile, and would otherwise run the rebuilding out of stack.
constexpr int kMaxTreeDepth = 100;

// Depth is 1 for the top items, and going too deep raises, which aborts the whole load.
// Non-element children and names that are not item names are skipped. Missing image indexes become
// -1.
void LoadNodes(TRzTreeView* aTree, QTreeWidgetItem* aParent, TKyXMLNode aElement, bool aChecks, int aDepth = 1) {
  if (aDepth > kMaxTreeDepth) ky::Raise("界面数据文件中树节点的层次过深！");
  for (TKyXMLNode c = aElement.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || !IsItemName(c.name())) continue;
    QTreeWidgetItem* node = aTree->AddNode(aParent, AttrText(c, "Text"));
    TRzTreeView::SetImageIndex(node, AttrInt(c, "ImageIndex", -1));
    TRzTreeView::SetSelectedIndex(node, AttrInt(c, "SelectedIndex", -1));
    if (aChecks) TRzCheckTree::SetCheckStateIndex(node, AttrInt(c, "CheckStateIndex"));
    LoadNodes(aTree, node, c, aChecks, aDepth + 1);
  }
}

// When Value is missing or cannot be parsed, the control gets the current time if it edits time,
// otherwise today's date.
void LoadDateTime(ky::DateTimeControl* d, TKyXMLNode n) {
  if (!d->SetValueText(AttrText(n, "Value"))) {
    if (d->EditsTime()) d->setTime(QTime::currentTime());
    else d->setDate(QDate::currentDate());
  }
}

// One component from its element, by class; false for classes not read.
bool LoadComponent(QWidget* w, TKyXMLNode n, const std::function<void()>& aRowDone) {
  // Plain and button edits only; pass edits have their own branch below, which keeps Value but
  // clears the password.
  if (Is<TRzEdit>(w) || Is<TRzButtonEdit>(w)) {
    auto* e = static_cast<TRzEdit*>(w);
    e->SetValue(AttrText(n, "Value"));
    e->setText(AttrText(n, "Text"));
  } else if (Is<TRzNumericEdit>(w)) {
    auto* e = static_cast<TRzNumericEdit*>(w);
    e->SetValue(AttrFloat(n, "Value"));
    e->setText(AttrText(n, "Text"));
  } else if (Is<TKyPassEdit>(w)) {
    // The file never holds a password: the edit comes back empty.
    auto* p = static_cast<TKyPassEdit*>(w);
    p->SetValue(AttrText(n, "Value"));
    p->ClearPassWord();
  } else if (auto* m = qobject_cast<TRzMemo*>(w)) {
    m->SetText(AttrText(n, "Text"));
    m->RemoveInvalidChars();
  } else if (auto* r = qobject_cast<TRzRichEdit*>(w)) {
    r->SetText(AttrText(n, "Text"));
  } else if (auto* c = qobject_cast<TRzComboBox*>(w)) {
    // Items are rebuilt in file order. A fixed list restores ItemIndex only if it is in range; for
    // example, 5 with 3 items gives -1, which means no selection. An editable combo restores its
    // text instead and clears the selection, so the text is not left highlighted.
    c->ClearItems();
    for (TKyXMLNode item = n.child("Item"); item; item = item.next_sibling("Item"))
      c->AddItemValue(AttrText(item, "Text"), AttrText(item, "Value"));
    c->RemoveInvalidChars();
    if (!c->isEditable()) {
      const int index = AttrInt(n, "ItemIndex", -1);
      c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    } else {
      c->setEditText(AttrText(n, "Text"));
      c->lineEdit()->deselect();
    }
  } else if (auto* t = qobject_cast<TRzTreeView*>(w)) {
    // The old items are removed, then the tree is rebuilt from its root (a null parent).
    t->clear();
    LoadNodes(t, nullptr, n, qobject_cast<TRzCheckTree*>(w) != nullptr);
  } else if (auto* d = qobject_cast<TRzDateTimeEdit*>(w)) {
    LoadDateTime(d, n);
    // When present, Text overrides Value through the same setter, because it is applied second.
    if (ky::HasAttr(n, "Text")) d->SetValueText(AttrText(n, "Text"));
  } else if (auto* p = qobject_cast<TRzDateTimePicker*>(w)) {
    LoadDateTime(p, n);
  } else if (qobject_cast<TRzCheckBox*>(w) || qobject_cast<TRzRadioButton*>(w)) {
    auto* b = static_cast<QAbstractButton*>(w);
    // An exclusive radio button cannot be unchecked by itself.
    const bool exclusive = b->autoExclusive();
    // The exclusive flag is turned off only while the state is set, then restored.
    b->setAutoExclusive(false);
    b->setChecked(AttrBool(n, "Checked"));
    b->setAutoExclusive(exclusive);
  } else {
    // List controls set their own Enabled, and a false result for unknown classes skips the
    // progress update.
    return ky::LoadListControl(w, n, aRowDone); // its Enabled as its element has it
  }
  // A missing Enabled attribute reads as false and disables the control.
  w->setEnabled(AttrBool(n, "Enabled"));
  return true;
}

// Returns the first visible main window, used as the owner of the progress window. Returns null
// when there is none.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

// The file from the corporation's directory of the file service, where the
// submission put it gzip-compressed.
void Fetch(const std::string& aName, const std::string& aFile) {
  // Receives the name plus ".gz" into the temp file plus ".gz" and decompresses it. The compressed
  // file is removed on every path. If decompression fails, the partial output is removed as well,
  // so a later load does not find it and take it as present.
  const std::string gzFile = aFile + ".gz";
  std::string error;
  const int rc = KyRecvFile(KyGetRemotePath() + aName + ".gz", gzFile, error);
  std::error_code ec;
  if (rc != 0) {
    std::filesystem::remove(gzFile, ec);
    ky::Raise(error);
  }
  try {
    KyDeCompressFile(gzFile, aFile);
  } catch (...) {
    std::filesystem::remove(gzFile, ec);
    std::filesystem::remove(aFile, ec);
    throw;
  }
  std::filesystem::remove(gzFile, ec);
}

} // namespace

// Reads the temp file, fetching it first if it is missing, checks the KyForm root, and optionally
// opens a progress window. It then loads each named component from the element of the same name,
// except the skipped ones. Returns 0 or -1 and keeps the first error text. The progress window is
// freed and the file deleted in every case.
int KyLoadFormDataFromXML(QWidget* aForm, const std::string& aFileName, std::string& aErrorText,
                          const std::string& aSkipNames, bool aShowProgress, bool aProgressInForm) {
  aErrorText.clear();
  const std::string name = ky::FormDataFileName(aFileName);
  // A name from the server that is not plain names nothing of ours: it is
  // neither read nor deleted.
  if (!ky::IsPlainDataFileName(name)) {
    aErrorText = ky::Format("加载XML数据文件出错！错误原因：文件名不合法：%s", name.c_str());
    return -1;
  }
  // A file already in the temp directory, for example one saved on this machine, is used as it is.
  // Only a missing file is fetched.
  const std::string file = KyGetTempPath() + name;
  bool progress = false;
  int result = 0;
  try {
    if (!aForm) ky::Raise("窗体不存在！");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) Fetch(name, file);
    TKyXMLDoc doc;
    doc.LoadFromFile(file);
    const TKyXMLNode root = doc.RootNode();
    if (!root || std::string(root.name()) != "KyForm") ky::Raise(ky::Format("%s不是界面数据文件！", name.c_str()));

    std::string error;
    // If the progress window cannot be opened, result becomes -1 and no component is loaded, but
    // the cleanup below still runs.
    if (aShowProgress) {
      if (KyMessageProcessInit(aProgressInForm ? aForm : MainWindow(), "正在准备交易数据, 请稍候...", error) != 0) {
        aErrorText = ky::Format("加载系统等待窗体出错！错误原因：%s", error.c_str());
        result = -1;
      } else {
        progress = true;
      }
    }
    const QPointer<QWidget> form = aForm;
    const bool shown = aForm->isVisible();
    // A failed update sets aErrorText before it throws, so the catch keeps that text instead of
    // its generic one.
    const auto update = [&] {
      if (!aShowProgress) return;
      bool cancel = false;
      if (KyMessageProcessUpdate("正在加载界面数据, 请稍候...", cancel, error) != 0) {
        aErrorText = ky::Format("更新系统等待窗体出错！错误原因：%s", error.c_str());
        throw ky::Error(aErrorText);
      }
      ky::CheckFormAlive(form, shown);
    };
    if (result == 0) {
      std::vector<std::string> skip;
      // Names are separated by pipes and trimmed; for example, " edtA | edtB" gives edtA and edtB.
      // They are compared without case.
      KyStrToStrList(ky::Trim(aSkipNames), "|", skip);
      for (std::string& s : skip) s = ky::Trim(s);
      QList<QPointer<QWidget>> components;
      for (QWidget* w : ky::FormComponents(aForm)) components.append(w);
      for (const QPointer<QWidget>& w : components) {
        if (!w) continue;
        const std::string wName = w->objectName().toStdString();
        if (std::any_of(skip.begin(), skip.end(), [&](const std::string& s) { return ky::SameTextAZ(s, wName); }))
          continue;
        // The element is found ignoring case. A component that has no element keeps its current
        // state.
        const TKyXMLNode node = ky::ChildElement(root, w->objectName());
        if (node && LoadComponent(w, node, update)) update();
      }
    }
  } catch (const std::exception& e) {
    // Keeps any more specific text that was set earlier.
    if (aErrorText.empty()) aErrorText = ky::Format("加载XML数据文件出错！错误原因：%s", e.what());
    result = -1;
  }
  // The progress window is freed even after a failure, and a failure to free it also makes the
  // result -1.
  if (progress) {
    std::string error;
    if (KyMessageProcessFree(error) != 0) {
      if (aErrorText.empty()) aErrorText = ky::Format("释放系统等待窗体出错！错误原因：%s", error.c_str());
      result = -1;
    }
  }
  std::error_code ec;
  // The local file is deleted whether or not the load succeeded, so each file is read once.
  std::filesystem::remove(file, ec);
  return result;
}
