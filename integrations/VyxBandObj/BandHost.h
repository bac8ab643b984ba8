// The browser side's helper program: the theme combo, the theme tree, navigation and
// the store page of the browser's sidebar talk to it through the browser's native
// messaging. Each request is one JSON object with a "cmd" (and an "id" that the answer
// carries back); each answer has "ok", and "error" with a text when ok is false.
//
//   themes                          the themes (id, title) and the current one
//   login {theme} / logout          the theme the combo chose (its id), or none
//   expand {folder, start}          a folder's items (0: the tree's root) from start
//                                   (0 when not given) on, as many as one answer takes;
//                                   "next" says where the following answer starts
//                                   while items are left
//   open {article}                  the address of a URL article to navigate to
//   addURL {title, url}             a page or link, as a URL article in no folder ("new"
//                                   false: the one stored already)
//   drop {folder, links[{title,url}]}  links dropped on a folder or on empty space
//   move {article, from, to}        a URL article filed under another folder
//   delete {article}                a URL article deleted for good
//   storeDefaults                   the theme and folder the store page opens on
//   store {theme, folder, format, url, title, text, name, content|contentBase64}
//                                   the page as a web link (format 0) or as a file
//                                   (1 ".mht", 2 ".htm", 3 ".txt") from the content
//                                   the extension sends
//
// Only http and https addresses are stored or navigated to; file names from the page
// are made plain file names and kept inside the theme's data folder.
#pragma once

#include <memory>
#include <string>

class CVyxManLight;

namespace BandHost {

class CBandHost {
 public:
  // A front end with its own data manager, logged into the default theme on first use.
  CBandHost();
  ~CBandHost();
  CBandHost(const CBandHost&) = delete;
  CBandHost& operator=(const CBandHost&) = delete;

  // One request's text to its answer's text; malformed JSON gets an error answer.
  std::string Handle(const std::string& request);
  // Answers the frames of the input pipe on the output pipe until the input ends.
  // A frame over the limit gets an error answer and the host goes on with the next.
  void Serve(int in, int out);

 private:
  std::unique_ptr<CVyxManLight> m_light;
};

// Settings of the store page (section "Dialogs\307").
constexpr const char16_t* kStoreSection = u"Dialogs\\307";

}  // namespace BandHost
