// What the form settings and the form data share: the components of a form
// as both walk them, and the reading of attribute texts.
#pragma once

#include "KyExport.h"
#include "KyXMLDoc.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace ky {

// Whether aName can stand as a component's element: a letter or "_", then
// letters, digits and "_" (a component name of the forms).
KY_EXPORT bool IsComponentName(const QString& aName);

// The widgets below aForm that have a component name, depth first in the
// order they were created (the form's component order).
KY_EXPORT QList<QWidget*> FormComponents(QWidget* aForm);

// aForm's key in the settings document: its name up to the first "_".
KY_EXPORT std::string FormKey(const QWidget* aForm);

// aName with ".xml" appended unless it already ends so (any case).
KY_EXPORT std::string FormDataFileName(const std::string& aName);

// Whether a form-data file name can only name a file directly inside the
// temporary directory: not blank, not "." or "..", no "/" or "\\", no
// control characters. Names come from the server's trade records.
KY_EXPORT bool IsPlainDataFileName(const std::string& aName);

// The first element child of aParent named aName (a..z compared without
// case, as the documents' look-ups do).
KY_EXPORT TKyXMLNode ChildElement(TKyXMLNode aParent, const QString& aName);

// Attribute texts and their conversions: integers and numbers with a
// default (also for texts that do not read), Booleans true exactly for
// "TRUE" in any case, dates as yyyy-MM-dd, yyyy/MM/dd or yyyyMMdd (an
// invalid date otherwise: no date).
inline bool HasAttr(TKyXMLNode aNode, const char* aName) { return !aNode.attribute(aName).empty(); }
KY_EXPORT QString AttrText(TKyXMLNode aNode, const char* aName);
KY_EXPORT int AttrInt(TKyXMLNode aNode, const char* aName, int aDefault = 0);
KY_EXPORT double AttrFloat(TKyXMLNode aNode, const char* aName, double aDefault = 0);
KY_EXPORT bool AttrBool(TKyXMLNode aNode, const char* aName);
KY_EXPORT QDate AttrDate(TKyXMLNode aNode, const char* aName);

// Booleans as the form-data file writes them.
inline const char* BoolText(bool aValue) { return aValue ? "True" : "False"; }

// Raises when the form went away (or, shown before, was closed) while
// events were processed.
KY_EXPORT void CheckFormAlive(const QPointer<QWidget>& aForm, bool aWasShown);

// Left, Top, Height and Width (with aSize), Anchors, Align (with aAlign),
// Visible applied from a settings element: every one read (a missing one is
// 0, empty or hidden), or with aOnlyPresent only those there. Raises on a
// value no control can take.
KY_EXPORT void ApplyCommonSettings(QWidget* aWidget, TKyXMLNode aNode, bool aOnlyPresent, bool aAlign = true,
                                   bool aSize = true);

// What the form walks do with the data grid, which belongs to the module
// layer: its unit registers the grid's part when the library is loaded.
struct TKyFormDataGridHandler {
  bool (*IsGrid)(const QWidget* aWidget);
  void (*ApplySettings)(QWidget* aGrid, TKyXMLNode aNode);
  void (*Save)(QWidget* aGrid, TKyXMLNode aElement, const std::function<void()>& aRowDone);
  void (*Load)(QWidget* aGrid, TKyXMLNode aElement, const std::function<void()>& aRowDone);
};
KY_EXPORT void SetFormDataGridHandler(const TKyFormDataGridHandler* aHandler);

// The code lists (check lists, list boxes, the code selector) and the data
// grid, which live in units of their own (KyFormDataLists.cpp):
// whether aWidget is a check list or a list box;
bool IsListControl(const QWidget* aWidget);
// a grid's settings element applied (nothing for other widgets);
void ApplyGridSettings(QWidget* aWidget, TKyXMLNode aNode);
// its code list filled from the public codes when it names a code type;
void FillPubCodeList(QWidget* aWidget);
// its contents written into / read from its form-data element, aRowDone
// called after each grid row; false for widgets of other classes.
bool SaveListControl(QWidget* aWidget, TKyXMLNode aElement, const std::function<void()>& aRowDone);
bool LoadListControl(QWidget* aWidget, TKyXMLNode aElement, const std::function<void()>& aRowDone);
// its enciphered copies stored (nothing for other widgets).
void EncryptListControl(QWidget* aWidget);

} // namespace ky
