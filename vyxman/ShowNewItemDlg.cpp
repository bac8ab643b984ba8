// The new-item dialog of the object model: the manager shows the shared library's
// wizard and hands out what the user chose; the result applies it to an article.
#include <cstdint>

#include "vyxman/ArticleObjects.h"
#include "vyxman/VyxClasses.h"

namespace VyxMan {

namespace {

// Lets a client pick a new item in the shared library's wizard and later apply that choice to an
// article. Both manager calls clear the out pointer, run the wizard inside a guard and pass its
// choice to HandOutNewItem. That step logs in to the chosen theme, gives the choice the data
// manager and moves it into a new CVyxShowNewItemDlgInit, whose Init needs it.
#define NEWITEM_SITE VYX_GUARD_SITE("ShowNewItemDlg.cpp")

// Window handles are 32-bit values here, as the interface's long carries them.
HWND WindowOf(LONG handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(handle))); }

}  // namespace

// Common tail of both dialog calls, run inside their guard. They have already set *ppInit to null,
// so a cancelled wizard gives S_OK with a null object; clients must test the pointer as well as
// the HRESULT.
HRESULT CVyxManager::HandOutNewItem(SendToKelmirWiz::CNewArticleInitPtr choice, IVyxShowNewItemDlgInit** ppInit) {
  if (!choice.get()) return S_OK;  // cancelled: no result
  Login(choice->m_themeId, VARIANT_FALSE);  // its result is not asked for
  // Must precede the move into the result below, after which this pointer no longer holds the
  // choice.
  choice->SetManager(*m_man);
  return GuardNewObject<CVyxShowNewItemDlgInit>(NEWITEM_SITE, IID_IVyxShowNewItemDlgInit,
                                                reinterpret_cast<void**>(ppInit),
                                                [&](CVyxShowNewItemDlgInit& result) {
                                                  result.Take(Link(), std::move(choice));
                                                });
}

HRESULT CVyxManager::ShowNewItemDlg(LONG hParentWnd, NewItemDlgType Type, BSTR Title, IVyxShowNewItemDlgInit** ppInit) {
  if (!ppInit) return E_POINTER;
  *ppInit = nullptr;
  return Guard(NEWITEM_SITE, [&] {
    const CString title = FromBstr(Title);
    return HandOutNewItem(SendToKelmirWiz::ShowNewItemDlg(WindowOf(hParentWnd),
                                                          static_cast<SendToKelmirWiz::NewItemDlgType>(Type), title),
                          ppInit);
  });
}

HRESULT CVyxManager::ShowNewItemDlgXML(LONG hParentWnd, BSTR XMLInit, IVyxShowNewItemDlgInit** ppInit) {
  if (!ppInit) return E_POINTER;
  *ppInit = nullptr;
  return Guard(NEWITEM_SITE, [&] {
    return HandOutNewItem(SendToKelmirWiz::ShowNewItemDlgXML(WindowOf(hParentWnd), FromBstr(XMLInit)), ppInit);
  });
}

HRESULT CVyxShowNewItemDlgInit::QueryInterface(REFIID riid, void** ppv) {
  return QueryDual<IVyxShowNewItemDlgInit>(this, this, this, IID_IVyxShowNewItemDlgInit, riid, ppv);
}

void CVyxShowNewItemDlgInit::Take(const CManagerLink& link, SendToKelmirWiz::CNewArticleInitPtr choice) {
  m_link = link;
  m_choice = std::move(choice);
}

// A result that holds no choice answers with an empty text and get_Type with 0, rather than an
// error.
HRESULT CVyxShowNewItemDlgInit::get_Title(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return OutText(pVal, m_choice.get() ? m_choice->GetTitle() : CString());
}

HRESULT CVyxShowNewItemDlgInit::get_Type(NewItemDlgType* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<NewItemDlgType>(m_choice.get() ? long{m_choice->GetType()} : 0L);
  return S_OK;
}

// Refuses with E_POINTER both when pObj yields no article and when no choice is held, so the
// guarded call can use both pointers untested.
HRESULT CVyxShowNewItemDlgInit::Init(IDispatch* pObj) {
  CVyxArticle* article = ArticleOf(pObj);
  if (!article || !m_choice.get()) return E_POINTER;
  return GuardedCall(NEWITEM_SITE, [&] { m_choice->Init(article->Article()); });
}

}  // namespace VyxMan
