// Functions that work on a whole form: focus movement on Enter, emptying
// every input control, making them read-only in the read-only colour, and
// the in-memory dataset behind a grid. They walk all widgets below the form.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

#include <QColor>
#include <QStringList>

class QStandardItemModel;
class QObject;
class QWidget;

// When Key is Enter (Qt::Key_Return or Qt::Key_Enter) moves the focus from
// the form's focused control to the next control of the tab order that takes
// focus, and sets Key to 0 (consumed). Other keys are left alone.
KY_EXPORT void KyEnterToTab(QWidget* Form, int& Key);

// Focuses Control when it can take the focus, then posts it a Tab key, so
// that the focus goes on to the control after it once events run.
KY_EXPORT void KySetNextTabFocus(QWidget* Control);

// Input methods are chosen by the desktop session for all applications here;
// a control has no input-method name of its own to reset, so there is
// nothing to do. Kept so that every form initialises the same way.
KY_EXPORT void KyInitImeName(QWidget* Form);

// Resets every input control of the form: line edits (with their hidden
// code value) and password edits to empty; spin boxes to 0; plain and rich
// text edits to empty; date and date-time edits to today, time edits to now;
// combo boxes to no selection and empty text (their items stay); list
// widgets to no items; check boxes and radio buttons to unchecked; grids to
// no rows.
KY_EXPORT void KyClearFormData(QWidget* Form);

// Makes every input control of the form read-only and paints it with Color,
// which each control remembers for the times it is made read-only again. A
// form's own Init then makes editable exactly the inputs the user may change.
// Input controls: line edits (code and password edits too), spin, numeric,
// date and time edits, memos and rich edits, combo boxes, check boxes, radio
// buttons, list boxes and grids; not buttons, labels, tool buttons, scroll
// bars, nor the parts of a control (a combo box's edit, a grid's cell
// editor, a popup's list). Grids lose their cell editing (editors only: a
// check cell is the grid layer's to refuse) but keep their colours: their
// background is their data, not an input field.
KY_EXPORT void KyInitFormControlReadOnly(QWidget* Form, TColor Color);

// An empty in-memory table with one column per field name, the names as
// column headers; nullptr when no field is given. The caller owns it (or
// aParent does).
KY_EXPORT QStandardItemModel* KyCreateMemoryDataSet(const QStringList& FieldDefs, QObject* aParent = nullptr);

namespace ky {

// Makes Enter in the form's edits and combo boxes move on as KyEnterToTab
// does (for forms that want it everywhere rather than per field).
KY_EXPORT void InstallEnterToTab(QWidget* aForm);

// The read-only colour KyInitFormControlReadOnly gave aControl (invalid when
// it gave none).
KY_EXPORT QColor ReadOnlyColor(const QWidget* aControl);

// Makes one input control read-only, painted with its remembered read-only
// colour (the form's read-only colour of the system parameters, or the info
// colour, when it has none yet), or editable again with its normal colours.
// Read-only stops the user only: a form filling its fields, KyClearFormData
// and the other calls of the program still change the control.
// Controls that Qt gives no read-only state of their own keep their look and
// their focus and refuse the user's changes instead of being disabled: a
// combo box does not open or change its entry, a check box or radio button
// does not change its mark, a list box does not change its selection (it
// still scrolls). Widgets that are no input control are left alone.
KY_EXPORT void SetControlReadOnly(QWidget* aControl, bool aReadOnly);

// Gives aControl aColor as its read-only colour, and paints it with it now
// when it is read-only (a form whose read-only memo follows its form colour).
KY_EXPORT void SetReadOnlyColor(QWidget* aControl, const QColor& aColor);

// Whether the user is kept from changing aControl (false for widgets that
// are no input control).
KY_EXPORT bool IsControlReadOnly(const QWidget* aControl);

// Whether KyInitFormControlReadOnly treats aWidget as an input control of its
// own (the parts of a control, below another input control, are not).
KY_EXPORT bool IsInputControl(const QWidget* aWidget);

} // namespace ky
