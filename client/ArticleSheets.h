// The property sheet of an article by its type: the shared library's sheets, and the
// client's own for e-mails, internal messages, business tickets and cases and theme
// shortcuts (the exported type pages, then the common pages).
#pragma once

#include <memory>

#include "kelmirshare/dialogs/Property.h"

// Null for a type without a sheet.
std::unique_ptr<MProperty> MakeArticleSheet(QelDataMan::MManagerEx& man, QelDataMan::MArticleEx& article);
