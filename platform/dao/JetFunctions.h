// Jet's expression services inside SQLite: the collation JETNOCASE, LIKE with
// Jet's patterns, and the functions the translated SQL calls (jet_now, jet_mid,
// jet_datediff, ...). Registered on every connection the engine opens.
#pragma once

#include <cstdint>
#include <string_view>

struct sqlite3;

namespace kel::dao {

// Registers the collation and functions on a connection; false on failure.
bool RegisterJetFunctions(sqlite3* db);

// Jet's LIKE: * any run, ? one character, # one digit, [abc] [a-z] [!abc] one
// character of (or not of) a set; letter case is ignored.
bool JetLike(std::u16string_view pattern, std::u16string_view text);

// The clock behind Now(), Date() and Time(): local OLE date. Tests pin it; null
// restores the system clock.
using JetClock = double (*)();
void SetJetClock(JetClock clock);
double JetNow();

// The day DateDiff('d', ...) counts a date in: whole days since 1899-12-30 (a date
// less than 1e-9 day before a midnight counts in the day after it).
int64_t JetDayNumber(double oleDate);
// The first date of a day as JetDayNumber counts it: for every date d (a number),
// d >= JetDayStart(day) exactly when JetDayNumber(d) >= day. A condition
// "DateDiff('d', column, Now()) < n" becomes a range of the column an index serves.
double JetDayStart(int64_t day);

}  // namespace kel::dao
