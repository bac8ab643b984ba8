// What the wizards share (the manager's and the new-item wizard): the wizard style
// with header and watermark, page headers taken from one string (title up to the
// first line feed, subtitle after it), and centring on the owner.
#pragma once

#include "platform/text/CString.h"
#include "platform/win/PropSheet.h"

// The text up to the first line feed is the title, the rest the subtitle.
void SplitHeaderText(const CString& text, CString& title, CString& subTitle);
// Puts the texts into the page's header; an empty title is left out.
void SetPageHeader(PROPSHEETPAGEW& page, const CString& title, const CString& subTitle);
// The wizards' pictures in the resource library.
constexpr UINT kWizardHeader = 263, kWizardWatermark = 264;
// Wizard with header and watermark (bitmaps 263 and 264 of the header's module), the
// plain wizard flag cleared, no caption.
void SetWizard97(PROPSHEETHEADERW& header);
// Centres the window on its owner (the work area of the screen without one).
void CenterOnOwner(HWND window);
