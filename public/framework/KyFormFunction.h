// Functions that work on a whole form: focus movement on Enter, emptying
// every input control, colouring the read-only ones, and the in-memory
// dataset behind a grid. They walk all widgets below the form.
#pragma once

#include "KyGlobalVariable.h"

#include <QColor>
#include <QStringList>

class QStandardItemModel;
class QObject;
class QWidget;

// When Key is Enter (Qt::Key_Return or Qt::Key_Enter) moves the focus from
// the form's focused control to the next control of the tab order that takes
// focus, and sets Key to 0 (consumed). Other keys are left alone.
void KyEnterToTab(QWidget* Form, int& Key);

// Focuses Control when it can take the focus, then posts it a Tab key, so
// that the focus goes on to the control after it once events run.
void KySetNextTabFocus(QWidget* Control);

// Input methods are chosen by the desktop session for all applications here;
// a control has no input-method name of its own to reset, so there is
// nothing to do. Kept so that every form initialises the same way.
void KyInitImeName(QWidget* Form);

// Resets every input control of the form: line edits (with their hidden
// code value) and password edits to empty; spin boxes to 0; plain and rich
// text edits to empty; date and date-time edits to today, time edits to now;
// combo boxes to no selection and empty text (their items stay); list
// widgets to no items; check boxes and radio buttons to unchecked; grids to
// no rows.
void KyClearFormData(QWidget* Form);

// Gives every input control of the form the colour Color for the times it is
// read-only, and paints the controls that are read-only now with it. Whether
// a control is read-only is left as the form made it.
void KyInitFormControlReadOnly(QWidget* Form, TColor Color);

// An empty in-memory table with one column per field name, the names as
// column headers; nullptr when no field is given. The caller owns it (or
// aParent does).
QStandardItemModel* KyCreateMemoryDataSet(const QStringList& FieldDefs, QObject* aParent = nullptr);

namespace ky {

// Makes Enter in the form's edits and combo boxes move on as KyEnterToTab
// does (for forms that want it everywhere rather than per field).
void InstallEnterToTab(QWidget* aForm);

// The read-only colour KyInitFormControlReadOnly gave aControl (invalid when
// it gave none).
QColor ReadOnlyColor(const QWidget* aControl);

} // namespace ky
