# Makes the WebExtension's manifest of each browser from the one in browser/, giving each
# only the keys it takes (a key a browser does not know it warns about at every load):
#   Firefox: the sidebar (sidebar_action) and the background scripts run in one page; no
#            side panel, no service worker, no page capture (Firefox has none).
#   Chromium and Chrome: the side panel (with its permission) and the service worker;
#            no sidebar_action, no Firefox settings, no background scripts.
#   cmake -DSOURCE=manifest.json -DFIREFOX=out.json -DCHROMIUM=out.json -P BrowserManifests.cmake
file(READ "${SOURCE}" manifest)

# Removes every element equal to the text from the list at the key; the key itself when
# the list is then empty.
function(remove_from_list json key text out)
  string(JSON count ERROR_VARIABLE missing LENGTH "${json}" ${key})
  if(missing)
    set(${out} "${json}" PARENT_SCOPE)
    return()
  endif()
  math(EXPR i "${count} - 1")
  while(i GREATER_EQUAL 0)
    string(JSON element GET "${json}" ${key} ${i})
    if(element STREQUAL text)
      string(JSON json REMOVE "${json}" ${key} ${i})
    endif()
    math(EXPR i "${i} - 1")
  endwhile()
  string(JSON count LENGTH "${json}" ${key})
  if(count EQUAL 0)
    string(JSON json REMOVE "${json}" ${key})
  endif()
  set(${out} "${json}" PARENT_SCOPE)
endfunction()

string(JSON firefox REMOVE "${manifest}" side_panel)
string(JSON firefox REMOVE "${firefox}" background service_worker)
remove_from_list("${firefox}" optional_permissions pageCapture firefox)
file(WRITE "${FIREFOX}" "${firefox}\n")

string(JSON chromium REMOVE "${manifest}" sidebar_action)
string(JSON chromium REMOVE "${chromium}" browser_specific_settings)
string(JSON chromium REMOVE "${chromium}" background scripts)
string(JSON count LENGTH "${chromium}" permissions)
string(JSON chromium SET "${chromium}" permissions ${count} "\"sidePanel\"")
file(WRITE "${CHROMIUM}" "${chromium}\n")
