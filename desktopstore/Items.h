// Outlook items over the desktop's store: events (VEVENT), tasks (VTODO), notes
// (VJOURNAL) and contacts (vCard). An item keeps its properties by Outlook's names;
// Save writes the ones put since it was read into the stored component, so what the
// item does not carry (alarms of other kinds, attendees, further addresses...) stays
// as the other programs left it, then reads the item back. The map of each property to
// its field is in docs/architecture.md.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktopstore/Dispatch.h"
#include "desktopstore/Store.h"

namespace kel::desktopstore {

typedef _com_ptr_t<IDispatch> DispatchPtr;

// A new, unsaved item of a kind; Save puts it into the source (the reference to the
// source is taken over).
DispatchPtr NewItem(const std::shared_ptr<Store>& store, Kind kind, ESource* source);
// The item of an entry id; empty when no item has it.
DispatchPtr ItemById(const std::shared_ptr<Store>& store, const std::string& entryId);
// Every item of a source (its recurring items once each).
std::vector<DispatchPtr> ItemsOf(const std::shared_ptr<Store>& store, Kind kind, ESource* source);

// OLE dates (local time) and times.
time_t TimeOfDate(double date);
double DateOfTime(time_t time);

}  // namespace kel::desktopstore
