// The value type of each article property id: which of a property value's text,
// long and date columns counts, and how the value is named in synchronised and
// report XML ("Long", "String", "Date").
#pragma once

namespace PropDef {

enum Type {
  tpNone = 0,    // not a property (ids above 0xA0000)
  tpLong = 1,
  tpString = 2,  // every id up to 0xA0000 not listed as long or date
  tpDate = 3,
};

Type GetType(unsigned propId);

}  // namespace PropDef
