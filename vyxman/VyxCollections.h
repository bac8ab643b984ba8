// The frames of the lists the object model hands out: enumerators (IEnumerator) over a
// data-manager enumerator, and collections (IVyxCollection with IEnumerable) over a
// data-manager collection. An element class E offers Assign(link, row) to take a copy
// of one element; a collection class offers the members its kind supports and leaves
// the others answering E_NOTIMPL.
#pragma once

#include "vyxman/VyxClasses.h"

namespace QelDataMan {
class MArticleEnumZD;
}

namespace VyxMan {

// What Current answers without a current element (no error information).
inline constexpr HRESULT kNoCurrentElement = static_cast<HRESULT>(0x80131509);

// Whether a data-manager enumerator stands on an element, and binding it to a data
// manager; enumerators with rules of their own overload them.
template <class Enum>
bool HasCurrentElement(const Enum& items) {
  const long index = items.GetIndex();
  return index >= 0 && index < static_cast<long>(items.GetItems().size());
}
template <class Enum>
void BindEnumerator(Enum& items, const QelDataMan::MManager* man) {
  items.Initialize(man);
}
// The full-text hits: the last article stays current after the end and after Reset.
bool HasCurrentElement(const QelDataMan::MArticleEnumZD& hits);
void BindEnumerator(QelDataMan::MArticleEnumZD& hits, const QelDataMan::MManager* man);

// An enumerator over the data-manager enumerator Enum whose elements become objects
// of class Elem.
template <class Elem, class Enum>
class CVyxEnumT : public CVyxObjectRoot, public ISupportErrorInfo, public IEnumeratorNotImpl<> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryDual<IEnumerator>(this, this, this, IID_IEnumerator, riid, ppv);
  }
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IEnumerator, IID_IEnumerator)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IEnumerator ? S_OK : S_FALSE; }

  // Takes the items of the filled enumerator (which is left empty).
  void Take(const CManagerLink& link, Enum& filled) {
    m_link = link;
    m_enum.CopyEnum(filled);
    m_enum.Reset();
  }
  void Bind(const CManagerLink& link) {
    m_link = link;
    BindEnumerator(m_enum, link.Man());
  }
  Enum& Items() { return m_enum; }

  HRESULT get_Current(IDispatch** ppObj) override {
    if (!ppObj) return E_POINTER;
    *ppObj = nullptr;
    if (!HasCurrentElement(m_enum)) return kNoCurrentElement;
    return GuardNewObject<Elem>(VYX_GUARD_SITE("VyxCollections.h"), IID_IDispatch, reinterpret_cast<void**>(ppObj),
                                [&](Elem& element) { element.Assign(m_link, *m_enum.GetCurrent()); });
  }
  HRESULT MoveNext(VARIANT_BOOL* pbNext) override {
    if (!pbNext) return E_POINTER;
    return Guard(VYX_GUARD_SITE("VyxCollections.h"), [&] {
      *pbNext = VariantBool(m_enum.MoveNext());
      return S_OK;
    });
  }
  HRESULT Reset() override {
    return Guard(VYX_GUARD_SITE("VyxCollections.h"), [&] {
      m_enum.Reset();
      return S_OK;
    });
  }
  HRESULT get_Count(LONG* pVal) override {
    if (!pVal) return E_POINTER;
    return Guard(VYX_GUARD_SITE("VyxCollections.h"), [&] {
      *pVal = static_cast<LONG>(m_enum.GetCount());
      return S_OK;
    });
  }
  HRESULT get_Index(LONG* pVal) override {
    if (!pVal) return E_POINTER;
    return Guard(VYX_GUARD_SITE("VyxCollections.h"), [&] {
      *pVal = static_cast<LONG>(m_enum.GetIndex());
      return S_OK;
    });
  }

 protected:
  CManagerLink m_link;
  Enum m_enum;
};

// The element of class Elem behind an object of the caller (null when there is none);
// element classes with several faces specialise it.
template <class Elem>
Elem* ElementOf(IUnknown* object) {
  return ImplOf<Elem>(object);
}

// An enumerator that a caller fills with objects of class Elem of this server (Add);
// any other object gives E_POINTER.
template <class Elem, class Enum>
class CVyxEnumAddT final : public CVyxEnumT<Elem, Enum> {
 public:
  HRESULT Add(IDispatch* pObj) override {
    Elem* element = ElementOf<Elem>(pObj);
    if (!element) return E_POINTER;
    return Guard(VYX_GUARD_SITE("VyxCollections.h"), [&] {
      this->m_enum.Add(element->Row());
      return S_OK;
    });
  }
};

// The common part of every collection: interface map and lifetime; the kind's class
// implements the members it supports.
class CVyxCollectionBase : public CVyxObjectRoot,
                           public ISupportErrorInfo,
                           public IVyxCollectionNotImpl<>,
                           public IEnumerable {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_IEnumerable) {
      *ppv = static_cast<IEnumerable*>(this);
      AddRef();
      return S_OK;
    }
    return QueryDual<IVyxCollection>(this, this, this, IID_IVyxCollection, riid, ppv);
  }
  VYX_IUNKNOWN_MEMBERS
  VYX_IDISPATCH_MEMBERS(IVyxCollection, IID_IVyxCollection)
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IVyxCollection ? S_OK : S_FALSE; }
  // IEnumerable's member is the collection's own (E_NOTIMPL where the kind has none).
  HRESULT GetEnumerator(IEnumerator**) override { return E_NOTIMPL; }

  void SetLink(const CManagerLink& link) { m_link = link; }

 protected:
  CManagerLink m_link;
};

// A collection over the data-manager collection of type Collection.
template <class Collection>
class CVyxCollectionOver : public CVyxCollectionBase {
 public:
  Collection& Col() { return m_col; }

 protected:
  Collection m_col;
};

// Hands out an enumerator of class E filled by fill(E's data-manager enumerator).
template <class E, class Fill>
HRESULT NewEnumerator(const GuardSite& site, const CManagerLink& link, IEnumerator** ppEnum, Fill&& fill) {
  return GuardNewObject<E>(site, IID_IEnumerator, reinterpret_cast<void**>(ppEnum), [&](E& made) {
    made.Bind(link);
    fill(made.Items());
    made.Items().Reset();
  });
}

// Hands out an element of class E filled by fill(E&); fill answering false (nothing
// found) gives S_OK and no object.
template <class E, class I, class Fill>
HRESULT NewElementOrNone(const GuardSite& site, REFIID riid, I** ppObj, Fill&& fill) {
  if (!ppObj) return E_POINTER;
  *ppObj = nullptr;
  E* made = nullptr;
  try {
    made = new E();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  made->InternalAddRef();
  const HRESULT hr = Guard(site, [&]() -> HRESULT {
    if (!fill(*made)) return S_OK;
    return made->QueryInterface(riid, reinterpret_cast<void**>(ppObj));
  });
  made->InternalRelease();
  return hr;
}

}  // namespace VyxMan
