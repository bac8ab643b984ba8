// Forms of the HTML view's pages: the state of their controls as the tree holds it,
// and submission.
//
// A control's state lives in the tree, so what the presenter shows, what the object
// model reads and what innerHTML serialises always agree: an input's text is its
// value attribute, a box or radio button is ticked while it carries checked, a list
// entry is chosen while it carries selected, a text area's text is its content. An
// element that carries disabled, or lies inside one that does, takes no clicks and
// sends nothing.
//
// Submission builds the form's address: its action when one is written, else
// "submit://" + the form's name (else id), then "?" and the fields in document order
// as application/x-www-form-urlencoded UTF-8 ("a b" as "a+b"): named, enabled text
// and hidden inputs, ticked boxes and radio buttons (value "on" when none is
// written), chosen list entries (the first of a one-line list when none is chosen),
// text areas, and the submit button that was pressed when it has a name.
#pragma once

#include <string>
#include <string_view>

#include "platform/html/HtmlDom.h"

namespace kel::html {

// The kind of a form control ("text", "checkbox", "radio", "submit", "button",
// "hidden", "password", "image", "reset", "select", "textarea"); "" for other elements.
std::u16string ControlType(const Node& element);
bool IsDisabled(const Node& element);
// The form the element lies in; null outside a form.
Node* FormOf(const Node& element);

// An input's or a text area's text, a list's chosen value.
std::u16string ControlValue(const Node& control);
void SetControlValue(Node& control, std::u16string_view value);
bool IsChecked(const Node& control);
// Ticks or clears a box; ticking a radio button clears the others of its group.
void SetChecked(Node& control, bool checked);

// The default action of a click on the element (after its click event): a box
// toggles, a radio button is ticked; true when the element submits its form.
bool ClickChangesControl(Node& element);

// The address a submission of the form sends; submitter is the pressed button or null.
std::u16string SubmitAddress(const Node& form, const Node* submitter);
// application/x-www-form-urlencoded of UTF-8 text.
std::u16string FormEncode(std::u16string_view text);

}  // namespace kel::html
