// Every test of this program leaves the settings as it found them.
#include "tests/support/SettingsSnapshot.h"

namespace {
const bool g_settingsRestored = kel::test::RestoreSettingsAfterEachTest();
}  // namespace
