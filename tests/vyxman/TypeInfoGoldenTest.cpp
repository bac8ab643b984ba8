// The type library as ITypeInfo reports it, against tables written by hand from the
// object model's published catalogue and member tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/TypeLib.h"
#include "platform/text/Codec.h"
#include "vyxman/VyxManager.h"

namespace {

// A null BSTR and an empty one both come back as an empty string, so a type without a help string
// matches "" in the tables. The length comes from SysStringLen, not from a terminator, so embedded
// nulls would survive. The BSTR is not freed here; whoever got it still has to free it.
std::string Narrow(BSTR s) { return s ? kel::Utf16ToUtf8(std::u16string_view(s, SysStringLen(s))) : std::string(); }

// Gives the braced form the tables are written in, such as
// "{82068764-41E1-11D4-89F4-00608CDFDCF8}". GUIDs are compared as text, so a table entry must
// match in braces, hyphens and letter case as well as in value.
std::string GuidString(REFGUID g) {
  // The text takes 38 characters and a terminator, so 40 is enough. StringFromGUID2 returns 0 when
  // the buffer is too small, and that result is not looked at, so the array must not shrink below
  // 39.
  OLECHAR buffer[40];
  StringFromGUID2(g, buffer, 40);
  return kel::Utf16ToUtf8(buffer);
}

// Loads the type library afresh for each test and turns its descriptions into text that can be
// compared with hand-written tables. Info finds a type by name, Rows lists its members and
// TypeText spells their types. Pointers from Info belong to the fixture, while descriptions a test
// fetches by other calls must be released by that test.
class VyxTypeLib : public ::testing::Test {
 protected:
  // The empty u"" literal in front makes the compiler join both pieces into one UTF-16 literal,
  // which LoadTypeLib needs, although the macro itself expands to a narrow string. A failed load
  // stops the test before its body; TearDown still runs then, hence its check for null.
  void SetUp() override { ASSERT_EQ(LoadTypeLib(u"" KEL_VYXMAN_PATH, &m_lib), S_OK); }
  void TearDown() override {
    if (m_lib) m_lib->Release();
  }

  // Searches the library from index 0 and compares names exactly, case included. The result is
  // borrowed: the fixture holds the reference, so callers must not release it. For an unknown name
  // the test is marked failed and null comes back, which a caller must check before going on.
  ITypeInfo* Info(const std::string& name) {
    for (UINT i = 0; i < m_lib->GetTypeInfoCount(); ++i) {
      BSTR n = nullptr;
      m_lib->GetDocumentation(static_cast<INT>(i), &n, nullptr, nullptr, nullptr);
      const std::string s = Narrow(n);
      SysFreeString(n);
      if (s == name) {
        ITypeInfo* info = nullptr;
        m_lib->GetTypeInfo(i, &info);
        // The vector takes over the reference that GetTypeInfo handed out. Asking twice for the
        // same name stores two entries, each with its own reference, so the releases at the end
        // still balance.
        m_infos.emplace_back(info);
        return info;
      }
    }
    ADD_FAILURE() << "no type " << name;
    return nullptr;
  }

  // The name of a type as a declaration writes it.
  static std::string TypeText(ITypeInfo* owner, const TYPEDESC& t) {
    // The result follows the spelling in the tables, so changing any of these words means changing
    // the golden rows too. The owner has to be the type info the description came from, because a
    // reference to another type is a handle that only its own type info can resolve.
    switch (t.vt) {
      // Each pointer level adds one star to the text of what it points to. For "IVyxCollection**"
      // the function calls itself twice, reaches the user-defined type, and gets "IVyxCollection",
      // then "IVyxCollection*", then "IVyxCollection**" on the way back.
      case VT_PTR: return TypeText(owner, *t.lptdesc) + "*";
      case VT_I4: return "long";
      case VT_I2: return "short";
      case VT_BOOL: return "VARIANT_BOOL";
      case VT_DATE: return "DATE";
      case VT_BSTR: return "BSTR";
      case VT_VARIANT: return "VARIANT";
      // IDispatch and IUnknown are pointers already in their VARTYPE, so the star is part of the
      // word. An [out] parameter of this type is VT_PTR to VT_DISPATCH and therefore reads
      // "IDispatch**", with one star from here and one from the pointer case.
      case VT_DISPATCH: return "IDispatch*";
      case VT_UNKNOWN: return "IUnknown*";
      case VT_HRESULT: return "HRESULT";
      case VT_USERDEFINED: {
        ITypeInfo* ref = nullptr;
        // A handle that cannot be resolved gives "?" instead of ending the test, so the damage
        // shows up as one odd parameter in the row that is compared.
        if (owner->GetRefTypeInfo(t.hreftype, &ref) != S_OK) return "?";
        BSTR n = nullptr;
        ref->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr);
        ref->Release();
        const std::string s = Narrow(n);
        SysFreeString(n);
        return s;
      }
      // A type the tables have no word for still yields readable text: VT_R8, whose value is 5,
      // would appear as "vt5". The comparison then fails with the number in view, and a new case
      // can be added above.
      default: return "vt" + std::to_string(t.vt);
    }
  }

  // One row per member: "Name kind dispid slot (param, ...)", a parameter as
  // "[flags] type", flags in, out, retval, opt=<default>.
  std::vector<std::string> Rows(const std::string& iface) {
    // The rows come out in the order of the function descriptions, and a property's get and put
    // are separate rows. Comparing the whole vector therefore checks names, DISPIDs, vtable slots,
    // parameters and order at once. An unknown interface gives an empty vector, after Info has
    // already recorded the failure.
    std::vector<std::string> rows;
    ITypeInfo* info = Info(iface);
    if (!info) return rows;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    for (UINT f = 0; f < attr->cFuncs; ++f) {
      FUNCDESC* d = nullptr;
      info->GetFuncDesc(f, &d);
      BSTR name = nullptr;
      UINT count = 0;
      info->GetNames(d->memid, &name, 1, &count);
      // GetNames answers the first member of a DISPID; the table's order decides here.
      BSTR doc = nullptr;
      info->GetDocumentation(d->memid, &doc, nullptr, nullptr, nullptr);
      std::string row = Narrow(doc);
      SysFreeString(doc);
      SysFreeString(name);
      // A property's get and put share name and DISPID, so the kind is needed to tell them apart:
      // "DefaultServer get 5 12" and "DefaultServer put 5 13" differ only in kind, slot and
      // parameters.
      const char* kind = d->invkind == INVOKE_PROPERTYGET ? "get"
                         : d->invkind == INVOKE_PROPERTYPUT ? "put"
                         : d->invkind == INVOKE_PROPERTYPUTREF ? "putref" : "method";
      char head[64];
      // The vtable offset is in bytes, so dividing by the pointer size gives a slot number that is
      // the same for 32-bit and 64-bit builds. With 8-byte pointers an offset of 56 is slot 7, the
      // first one after the three methods of IUnknown and the four of IDispatch.
      std::snprintf(head, sizeof head, " %s %ld %d (", kind, static_cast<long>(d->memid),
                    static_cast<int>(d->oVft / static_cast<SHORT>(sizeof(void*))));
      row += head;
      // Each flag word ends in a space, so flags and type can simply be joined. A parameter with
      // [in] and a default of 768 becomes "in opt=768 VyxFindType", and the comma goes before
      // every parameter but the first.
      for (int p = 0; p < d->cParams; ++p) {
        const ELEMDESC& e = d->lprgelemdescParam[p];
        std::string flags;
        const USHORT pf = e.paramdesc.wParamFlags;
        if (pf & PARAMFLAG_FIN) flags += "in ";
        if (pf & PARAMFLAG_FOUT) flags += "out ";
        if (pf & PARAMFLAG_FRETVAL) flags += "retval ";
        // The extended description that holds the default may be read only when this flag is set;
        // without it the pointer means nothing. That is why the value is fetched inside the
        // branch.
        if (pf & PARAMFLAG_FHASDEFAULT) {
          const VARIANT& v = e.paramdesc.pparamdescex->varDefaultValue;
          // A string default is put in quotes, as in opt="REPORT", and any other is read as a
          // 32-bit long, as in opt=-1. A default of another variant type would need a branch of
          // its own here.
          flags += v.vt == VT_BSTR ? "opt=\"" + Narrow(v.bstrVal) + "\" " : "opt=" + std::to_string(v.lVal) + " ";
        }
        row += (p ? ", " : "") + flags + TypeText(info, e.tdesc);
      }
      row += ")";
      rows.push_back(row);
      // Released only after the row is complete, because the parameter array, the type
      // descriptions and the default values all live in memory that belongs to this description.
      info->ReleaseFuncDesc(d);
    }
    info->ReleaseTypeAttr(attr);
    return rows;
  }

  ITypeLib* m_lib = nullptr;
  // Lets unique_ptr give a COM reference back with Release, since an interface pointer must not be
  // deleted.
  struct Releaser {
    void operator()(ITypeInfo* i) const {
      if (i) i->Release();
    }
  };
  // Keeps what Info returned valid for the whole test body. The vector is emptied when the fixture
  // is destroyed, which is after TearDown has released the library pointer, so these type infos
  // rely on their own references and not on m_lib.
  std::vector<std::unique_ptr<ITypeInfo, Releaser>> m_infos;
};

TEST_F(VyxTypeLib, LibraryHoldsEightyThreeTypeDescriptions) {
  // The total is the sum of the four kinds counted below: 46 enumerations, 2 aliases, 33
  // interfaces and 2 coclasses make 83. Adding a type to the library means changing this number,
  // the count of its kind, and the same total in the deep-folder test at the end.
  EXPECT_EQ(m_lib->GetTypeInfoCount(), 83u);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidString(attr->guid), "{90618460-41D0-11D4-89F4-00608CDFDCF8}");
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  m_lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  // Index -1 asks for the name and help string of the library itself; indexes from 0 upwards stand
  // for its types.
  m_lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  EXPECT_EQ(Narrow(name), "VyxManager");
  EXPECT_EQ(Narrow(doc), "Sarvine Data Manager");
  SysFreeString(name);
  SysFreeString(doc);

  // Each comparison below adds 0 or 1, so a type is counted under one kind at most. A type of some
  // other kind would be counted nowhere, and the four expected numbers would no longer add up to
  // the 83 checked above.
  int enums = 0, aliases = 0, interfaces = 0, coclasses = 0;
  for (UINT i = 0; i < m_lib->GetTypeInfoCount(); ++i) {
    TYPEKIND k{};
    m_lib->GetTypeInfoType(i, &k);
    enums += k == TKIND_ENUM;
    aliases += k == TKIND_ALIAS;
    interfaces += k == TKIND_INTERFACE;
    coclasses += k == TKIND_COCLASS;
  }
  EXPECT_EQ(enums, 46);  // 44 named, and the unnamed ones behind the two aliases
  EXPECT_EQ(aliases, 2);
  EXPECT_EQ(interfaces, 33);
  EXPECT_EQ(coclasses, 2);
}

// The interface catalogue: IID, kind and flags, number of member entries, help string.
TEST_F(VyxTypeLib, InterfacesAreTheCatalogue) {
  // The member number counts function entries, not names: a property with get and put counts
  // twice. IVyxManager has 32 because its member table runs from slot 7 to slot 38.
  struct Row {
    const char* name;
    const char* iid;
    const char* flags;  // d dual, f fixed, h hidden, c custom
    int members;
    const char* help;
  };
  const Row catalogue[] = {
      {"IVyxCollection", "{82068764-41E1-11D4-89F4-00608CDFDCF8}", "df", 7, ""},
      {"IEnumerator", "{82068770-41E1-11D4-89F4-00608CDFDCF8}", "dfh", 8, ""},
      {"IVyxModifyInfo", "{8206876F-41E1-11D4-89F4-00608CDFDCF8}", "df", 10, ""},
      {"IVyxRole", "{82068779-41E1-11D4-89F4-00608CDFDCF8}", "df", 20, ""},
      {"IVyxContact", "{82068778-41E1-11D4-89F4-00608CDFDCF8}", "df", 6, ""},
      {"IVyxArticle", "{82068762-41E1-11D4-89F4-00608CDFDCF8}", "df", 56, ""},
      {"IVyxManager", "{9061846C-41D0-11D4-89F4-00608CDFDCF8}", "df", 32, "IVyxManager Interface"},
      {"IVyxTheme", "{8206876C-41E1-11D4-89F4-00608CDFDCF8}", "df", 47, ""},
      {"IVyxFolder", "{82068776-41E1-11D4-89F4-00608CDFDCF8}", "df", 21, ""},
      {"IVyxRect", "{82068783-41E1-11D4-89F4-00608CDFDCF8}", "df", 14, ""},
      {"IVyxQuery", "{82068782-41E1-11D4-89F4-00608CDFDCF8}", "df", 13, ""},
      {"IVyxShowNewItemDlgInit", "{82068786-41E1-11D4-89F4-00608CDFDCFE}", "d", 3, "IVyxShowNewItemDlgInit Interface"},
      {"IVyxDocument", "{82068763-41E1-11D4-89F4-00608CDFDCF8}", "df", 26, ""},
      {"IVyxTask", "{82068777-41E1-11D4-89F4-00608CDFDCF8}", "df", 22, ""},
      {"IVyxEvent", "{58DFFF3E-3E37-4A91-85AC-1C2A7C7249A0}", "df", 22, ""},
      {"IVyxURL", "{0CC77887-E069-4DF7-A955-327A121B1294}", "df", 3, ""},
      {"IVyxEmail", "{3D4283B1-3286-4AD3-A9C1-C10328266DE9}", "df", 16, ""},
      {"IVyxComment", "{82068784-41E1-11D4-89F4-00608CDFDCF8}", "df", 3, ""},
      {"IVyxMessage", "{82068785-41E1-11D4-89F4-00608CDFDCF8}", "df", 9, ""},
      {"IVyxCategory", "{8206876D-41E1-11D4-89F4-00608CDFDCF8}", "df", 26, ""},
      {"IVyxPermission", "{8206877A-41E1-11D4-89F4-00608CDFDCF8}", "df", 12, ""},
      {"IVyxDiscTopic", "{82068781-41E1-11D4-89F4-00608CDFDCF8}", "df", 3, ""},
      {"IVyxServer", "{82068786-41E1-11D4-89F4-00608CDFDCF9}", "df", 10, ""},
      {"IVyxSyncInfo", "{82068786-41E1-11D4-89F4-00608CDFDCFA}", "df", 4, ""},
      {"IVyxSyncNotify", "{82068772-41E1-11D4-89F4-00608CDFDCF8}", "cf", 1, ""},
      {"IVyxSyncLog", "{82068786-41E1-11D4-89F4-00608CDFDCFB}", "d", 4, "IVyxSyncLog Interface"},
      {"IVyxSynchronizer", "{82068773-41E1-11D4-89F4-00608CDFDCF8}", "cf", 15, ""},
      {"IVyxRepContext", "{8206877C-41E1-11D4-89F4-00608CDFDCF8}", "d", 25, "IVyxRepContext Interface"},
      {"IVyxBusyPlan", "{82068786-41E1-11D4-89F4-00608CDFDCF8}", "d", 14, "IVyxBusyPlan Interface"},
      {"IVyxInstMember", "{82068786-41E1-11D4-89F4-00608CDFDCFC}", "d", 8, "IVyxInstMember Interface"},
      {"IVyxSmartCopy", "{82068786-41E1-11D4-89F4-00608CDFDCFD}", "df", 2, "IVyxShortcut Interface"},
      // Only the first of its four members is known; the server declares that one.
      {"IVyxAbout", "{82068765-41E1-11D4-89F4-00608CDFDCF8}", "dfh", 1, "IVyxAbout Interface"},
      {"IEnumerable", "{82068771-41E1-11D4-89F4-00608CDFDCF8}", "cfh", 1, ""},
  };
  // The library keeps the catalogue's order.
  std::vector<std::string> order;
  // The first pass only gathers interface names in library order. Enumerations, aliases and
  // coclasses are skipped, so they may stand anywhere among the interfaces without disturbing the
  // comparison.
  for (UINT i = 0; i < m_lib->GetTypeInfoCount(); ++i) {
    TYPEKIND k{};
    m_lib->GetTypeInfoType(i, &k);
    if (k != TKIND_INTERFACE) continue;
    BSTR n = nullptr;
    m_lib->GetDocumentation(static_cast<INT>(i), &n, nullptr, nullptr, nullptr);
    order.push_back(Narrow(n));
    SysFreeString(n);
  }
  // Must stop the test on a mismatch, because the loop below runs over the names found and uses
  // the same index for the catalogue. With more interfaces than rows it would read past the end of
  // the array.
  ASSERT_EQ(order.size(), std::size(catalogue));
  for (size_t i = 0; i < order.size(); ++i) {
    const Row& r = catalogue[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(order[i], r.name);
    ITypeInfo* info = Info(r.name);
    ASSERT_NE(info, nullptr);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(GuidString(a->guid), r.iid);
    // Dual interfaces are expected under this kind as well, not as TKIND_DISPATCH. Whether an
    // interface is dual is told by its flags alone, which is why the flags are checked separately.
    EXPECT_EQ(a->typekind, TKIND_INTERFACE);
    const std::string f = r.flags;
    const bool dual = f.find('d') != std::string::npos;
    // These three flags go together: a dual interface must carry all of them and a custom one
    // none. Comparing the masked value as a whole also catches an interface that has only one or
    // two of them.
    const WORD dualBits = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION;
    EXPECT_EQ(a->wTypeFlags & dualBits, dual ? dualBits : 0);
    EXPECT_EQ((a->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE) != 0, f.find('f') != std::string::npos);
    EXPECT_EQ((a->wTypeFlags & TYPEFLAG_FHIDDEN) != 0, f.find('h') != std::string::npos);
    EXPECT_EQ(a->cFuncs, r.members);
    // The table size is in bytes, so it is turned into slots first. A dual interface starts with 7
    // inherited slots and a custom one with 3: IVyxCollection has 7 + 7 = 14, and IEnumerable has
    // 3 + 1 = 4. A member added without its slot, or the reverse, breaks this sum.
    EXPECT_EQ(a->cbSizeVft / sizeof(void*), (dual ? 7u : 3u) + r.members);
    info->ReleaseTypeAttr(a);
    BSTR doc = nullptr;
    info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Narrow(doc), r.help);
    SysFreeString(doc);
    // Custom interfaces derive from IUnknown: their first member is slot 3.
    HREFTYPE base = 0;
    EXPECT_EQ(info->GetRefTypeOfImplType(0, &base), S_OK);
  }
}

// Follows each coclass from its own description to the interface it implements. The coclass
// supplies the CLSID, the help string and the creatable flag, while the interface's name comes
// from a second type info reached through a reference handle.
TEST_F(VyxTypeLib, OnlyTheTwoCoclassesAreCreatable) {
  const struct {
    const char* name;
    const char* clsid;
    const char* help;
    const char* iface;
  } rows[] = {
      {"VyxManager", "{9061846D-41D0-11D4-89F4-00608CDFDCF8}", "VyxManager Class", "IVyxManager"},
      {"VyxSynchronizer", "{82068774-41E1-11D4-89F4-00608CDFDCF8}", "VyxSynchronizer Class", "IVyxSynchronizer"},
  };
  for (const auto& r : rows) {
    ITypeInfo* info = Info(r.name);
    ASSERT_NE(info, nullptr);
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    EXPECT_EQ(a->typekind, TKIND_COCLASS);
    EXPECT_EQ(GuidString(a->guid), r.clsid);
    EXPECT_TRUE(a->wTypeFlags & TYPEFLAG_FCANCREATE);
    // With exactly one implemented interface, index 0 below is certain to be the default one.
    EXPECT_EQ(a->cImplTypes, 1);
    info->ReleaseTypeAttr(a);
    HREFTYPE ref = 0;
    INT flags = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    EXPECT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    // Equality, not a bit test, so the interface must be the default and nothing more: an added
    // source or restricted flag would fail here.
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ITypeInfo* impl = nullptr;
    // The handle is valid only for the type info that issued it, so the coclass itself has to
    // resolve it. The result is not stored in the fixture and is released by hand at the end of
    // the loop.
    ASSERT_EQ(info->GetRefTypeInfo(ref, &impl), S_OK);
    BSTR n = nullptr, doc = nullptr;
    impl->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr);
    info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Narrow(n), r.iface);
    EXPECT_EQ(Narrow(doc), r.help);
    SysFreeString(n);
    SysFreeString(doc);
    impl->Release();
  }
  ITypeInfo* byGuid = nullptr;
  // A lookup by CLSID must lead to the coclass without a search by name.
  EXPECT_EQ(m_lib->GetTypeInfoOfGuid(CLSID_VyxManager, &byGuid), S_OK);
  if (byGuid) byGuid->Release();
}

// Every member of the manager's interface, as its member table lists it.
TEST_F(VyxTypeLib, ManagerMembersAreTheMemberTable) {
  // The slots run from 7 to 38 without a gap, while DISPID 8 is left out between InstMembers and
  // Themes. Early-bound clients call by slot and late-bound ones by DISPID, so moving a member
  // breaks the first kind and renumbering it breaks the second.
  const std::vector<std::string> golden = {
      "Articles get 1 7 (in VyxQueryArtType, out retval IVyxCollection**)",
      "Categories get 2 8 (in CatType, out retval IVyxCollection**)",
      "CurrentTheme get 3 9 (out retval IVyxTheme**)",
      "DataDir get 4 10 (out retval BSTR*)",
      "DataDir put 4 11 (in BSTR)",
      "DefaultServer get 5 12 (out retval long*)",
      "DefaultServer put 5 13 (in long)",
      "DefaultThemeTop get 6 14 (out retval IVyxFolder**)",
      "DefaultThemeTop put 6 15 (in IVyxFolder*)",
      "InstMembers get 7 16 (out retval IVyxCollection**)",
      "Themes get 9 17 (out retval IVyxCollection**)",
      "Roles get 10 18 (out retval IVyxCollection**)",
      "Server get 11 19 (out retval BSTR*)",
      "Servers get 12 20 (out retval IVyxCollection**)",
      "SettingL get 13 21 (in long, out retval long*)",
      "SettingL put 13 22 (in long, in long)",
      "CalcMD5 method 14 23 (in BSTR, out retval BSTR*)",
      "FindXML method 15 24 (in BSTR, out retval IEnumerator**)",
      "FindXMLThemes method 16 25 (in FindXMLThemesType, in BSTR, out retval IEnumerator**)",
      "ImportArticle method 17 26 (in long, in ImportArticleType, out retval long*)",
      "ItemsCounter method 18 27 (in FindXMLThemesType, in VyxQueryCode, out retval BSTR*)",
      "Login method 19 28 (in long, in VARIANT_BOOL)",
      "Logout method 20 29 (in LogoutType)",
      "NewObject method 21 30 (in VyxObjType, out retval IDispatch**)",
      "Open method 22 31 (in BSTR)",
      "ReadArtGUID method 23 32 (in BSTR, in opt=-1 ReadArtGUIDType, out retval IVyxArticle**)",
      "ImportCategories method 24 33 (in long, in long)",
      "CleanBusyPlan method 25 34 ()",
      "SettingS get 26 35 (in long, out retval BSTR*)",
      "SettingS put 26 36 (in long, in BSTR)",
      "ShowNewItemDlg method 27 37 (in long, in NewItemDlgType, in BSTR, out retval IVyxShowNewItemDlgInit**)",
      "ShowNewItemDlgXML method 28 38 (in long, in BSTR, out retval IVyxShowNewItemDlgInit**)",
  };
  EXPECT_EQ(Rows("IVyxManager"), golden);
}

TEST_F(VyxTypeLib, CollectionEnumeratorAndSynchronizerAreTheMemberTables) {
  // Find has a default of 768 for its last parameter; the enumeration test below checks that
  // fndTitle and fndText together give the same number.
  EXPECT_EQ(Rows("IVyxCollection"), (std::vector<std::string>{
                                        "GetEnumerator method 1 7 (out retval IEnumerator**)",
                                        "New method 2 8 (out retval IDispatch**)",
                                        "Add method 3 9 (in IDispatch*)",
                                        "Read method 4 10 (in long, out retval IDispatch**)",
                                        "Find method 5 11 (in BSTR, in opt=768 VyxFindType, out retval IEnumerator**)",
                                        "Remove method 6 12 (in long, in short)",
                                        "ParentID get 7 13 (out retval long*)",
                                    }));
  EXPECT_EQ(Rows("IEnumerator"), (std::vector<std::string>{
                                     "Current get 1 7 (out retval IDispatch**)",
                                     "Add method 2 8 (in IDispatch*)",
                                     "MoveNext method 3 9 (out retval VARIANT_BOOL*)",
                                     "Reset method 4 10 ()",
                                     "Sort method 5 11 (in BSTR)",
                                     "Count get 6 12 (out retval long*)",
                                     "Index get 7 13 (out retval long*)",
                                     "IsIDWithin get 8 14 (in long, out retval VARIANT_BOOL*)",
                                 }));
  // A custom interface starts at slot 3, yet this one has an explicit DISPID of 1. The two numbers
  // are independent, so one cannot be worked out from the other.
  EXPECT_EQ(Rows("IEnumerable"), (std::vector<std::string>{"GetEnumerator method 1 3 (out retval IEnumerator**)"}));
  EXPECT_EQ(Rows("IVyxSyncNotify"),
            (std::vector<std::string>{"ShowSyncInfo method 1610678272 3 (in IVyxSyncInfo*, out retval VyxSyncNotifyReply*)"}));
  // Here the DISPIDs count up with the slots from 1610678272 at slot 3. Language at slot 10 is
  // 1610678272 + 7 = 1610678279, and the last member at slot 17 ends in 286. Inserting a member in
  // the middle would shift both numbers for all that follow.
  const std::vector<std::string> sync = Rows("IVyxSynchronizer");
  const std::vector<std::string> syncGolden = {
      "Advise method 1610678272 3 (in IVyxSyncNotify*)",
      "CheckUserPW method 1610678273 4 (in BSTR, in BSTR, in VARIANT_BOOL)",
      "CreateAccount method 1610678274 5 (in BSTR, in BSTR, in BSTR, in BSTR, in VARIANT_BOOL, out retval VARIANT_BOOL*)",
      "FetchMLoc method 1610678275 6 (in long, in long, in VARIANT_BOOL)",
      "GetDocument method 1610678276 7 (in long, in long)",
      "GetDocumentLinkPrav method 1610678277 8 (in long, in long, out retval long*)",
      "GetThemes method 1610678278 9 (in long, out retval BSTR*)",
      "Language put 1610678279 10 (in BSTR)",
      "ReleaseMLoc method 1610678280 11 (in long, in long)",
      "RestoreArticle method 1610678281 12 (in long, in long)",
      "SyncArticle method 1610678282 13 (in long, in long)",
      "SyncTheme method 1610678283 14 (in long, in SyncType, out retval VARIANT_BOOL*)",
      "JoinTheme method 1610678284 15 (in long)",
      "SyncOutlAppnts method 1610678285 16 (in VARIANT_BOOL)",
      "RequestOutlAppnts method 1610678286 17 (in long, in BSTR, in DATE, in DATE, out retval BSTR*)",
  };
  EXPECT_EQ(sync, syncGolden);
}

TEST_F(VyxTypeLib, ThemeQueryAndRectangleMembersAreTheMemberTables) {
  // DISPID 4 is skipped, and Favorite and Flags list their put before their get, so Favorite's put
  // is slot 14 and its get slot 15. Putting them into the usual order would exchange two slots
  // with different signatures for clients that call through the vtable.
  EXPECT_EQ(Rows("IVyxTheme"), (std::vector<std::string>{
                                   "CurrentRole get 1 7 (out retval IVyxRole**)",
                                   "CurrentRoleID get 2 8 (out retval long*)",
                                   "DataDir get 3 9 (out retval BSTR*)",
                                   "DataDir put 3 10 (in BSTR)",
                                   "Dirty get 5 11 (out retval VyxThemeDirty*)",
                                   "DoSync get 6 12 (out retval VARIANT_BOOL*)",
                                   "DoSync put 6 13 (in VARIANT_BOOL)",
                                   "Favorite put 7 14 (in VARIANT_BOOL)",
                                   "Favorite get 7 15 (out retval VARIANT_BOOL*)",
                                   "Flags put 8 16 (in GroupFlags)",
                                   "Flags get 8 17 (out retval GroupFlags*)",
                                   "GroupRole get 9 18 (out retval IVyxRole**)",
                                   "Icon get 10 19 (out retval BSTR*)",
                                   "Icon put 10 20 (in BSTR)",
                                   "ID get 11 21 (out retval long*)",
                                   "InviteOnly get 12 22 (out retval VARIANT_BOOL*)",
                                   "LastSyncDate get 13 23 (out retval DATE*)",
                                   "LocalSyncNeed get 14 24 (out retval VARIANT_BOOL*)",
                                   "ModifyInfo get 15 25 (out retval IVyxModifyInfo**)",
                                   "Name get 16 26 (out retval BSTR*)",
                                   "Name put 16 27 (in BSTR)",
                                   "OnlineKey get 17 28 (out retval BSTR*)",
                                   "Password put 18 29 (in BSTR)",
                                   "ReadOnly get 19 30 (out retval VARIANT_BOOL*)",
                                   "Setting get 20 31 (in long, out retval BSTR*)",
                                   "Setting put 20 32 (in long, in BSTR)",
                                   "SettingL get 21 33 (in long, out retval long*)",
                                   "SettingL put 21 34 (in long, in long)",
                                   "Server get 22 35 (out retval BSTR*)",
                                   "Server put 22 36 (in BSTR)",
                                   "ServerFull get 23 37 (out retval BSTR*)",
                                   "SpecialArt get 24 38 (in SpecialArtType, out retval IVyxArticle**)",
                                   "SpecialArt put 24 39 (in SpecialArtType, in IVyxArticle*)",
                                   "Title get 25 40 (out retval BSTR*)",
                                   "Title put 25 41 (in BSTR)",
                                   "Type get 26 42 (out retval ThemeType*)",
                                   "UserID get 27 43 (out retval BSTR*)",
                                   "UserID put 27 44 (in BSTR)",
                                   "BackupDba method 28 45 (in BSTR)",
                                   "Clean method 29 46 (in IVyxThemeCleanType, in long)",
                                   "GetSettingL method 30 47 (in long, in long, out retval long*)",
                                   "InviteUser method 31 48 (in BSTR, in BSTR, in BSTR)",
                                   "MakeLocal method 32 49 ()",
                                   "MarkDiscTopic method 33 50 ()",
                                   "PublishTheme method 34 51 (in BSTR, in long)",
                                   "SetServer method 35 52 (in long)",
                                   "Update method 36 53 ()",
                               }));
  // ThemeID can be written but not read, so it has a single row and takes one slot; ParentID
  // before it has both directions and takes two.
  EXPECT_EQ(Rows("IVyxQuery"), (std::vector<std::string>{
                                   "ArtTypes get 1 7 (out retval VyxQueryArtType*)",
                                   "ArtTypes put 1 8 (in VyxQueryArtType)",
                                   "Code get 2 9 (out retval VyxQueryCode*)",
                                   "Code put 2 10 (in VyxQueryCode)",
                                   "Collection get 3 11 (out retval IVyxCollection**)",
                                   "Enumerator get 4 12 (out retval IEnumerator**)",
                                   "Empty get 5 13 (out retval VARIANT_BOOL*)",
                                   "ParentID get 6 14 (out retval long*)",
                                   "ParentID put 6 15 (in long)",
                                   "ThemeID put 7 16 (in long)",
                                   "XMLQuery get 8 17 (out retval BSTR*)",
                                   "XMLQuery put 8 18 (in BSTR)",
                                   "Update method 9 19 ()",
                               }));
  // Each edge is a pair of get and put with one DISPID, so four DISPIDs fill the eight slots from
  // 7 to 14. The position is also reachable as a string through Value and as a long through
  // ValueL.
  EXPECT_EQ(Rows("IVyxRect"), (std::vector<std::string>{
                                  "Bottom get 1 7 (out retval long*)",
                                  "Bottom put 1 8 (in long)",
                                  "Left get 2 9 (out retval long*)",
                                  "Left put 2 10 (in long)",
                                  "Right get 3 11 (out retval long*)",
                                  "Right put 3 12 (in long)",
                                  "Top get 4 13 (out retval long*)",
                                  "Top put 4 14 (in long)",
                                  "Value get 5 15 (out retval BSTR*)",
                                  "Value put 5 16 (in BSTR)",
                                  "ValueL get 6 17 (out retval long*)",
                                  "ValueL put 6 18 (in long)",
                                  "SetPosition method 7 19 (in long, in long, in long, in long)",
                                  "Update method 8 20 ()",
                              }));
}

TEST_F(VyxTypeLib, ArticleMembersAreTheMemberTable) {
  // Value has DISPID 0, the default member in Automation, so a script can use the article with an
  // index and no member name. It still sits at slots 41 and 42 in the middle of the table.
  // CategoryAssMI has the highest DISPID, 41, and the last slot, 62, which fits 56 entries
  // starting at 7.
  EXPECT_EQ(Rows("IVyxArticle"), (std::vector<std::string>{
      "ArtReference get 1 7 (out retval BSTR*)",
      "ArtReference put 1 8 (in BSTR)",
      "Categories get 2 9 (in opt=0 CatType, out retval IVyxCollection**)",
      "ExpiryDate put 3 10 (in DATE)",
      "ExpiryDate get 3 11 (out retval DATE*)",
      "Hidden get 4 12 (out retval VyxHiddenFlags*)",
      "Hidden put 4 13 (in VyxHiddenFlags)",
      "ID get 5 14 (out retval long*)",
      "IsDiscTopic get 6 15 (out retval VARIANT_BOOL*)",
      "Link get 7 16 (out retval BSTR*)",
      "Link put 7 17 (in BSTR)",
      "Manager get 8 18 (out retval IVyxManager**)",
      "MasterLoc get 9 19 (out retval VARIANT_BOOL*)",
      "ModifyInfo get 10 20 (out retval IVyxModifyInfo**)",
      "ModifyInfoSet get 11 21 (in VyxModifyType, out retval VARIANT_BOOL*)",
      "ModifyInfoSet put 11 22 (in VyxModifyType, in VARIANT_BOOL)",
      "NamedProps get 12 23 (out retval BSTR*)",
      "NamedProps put 12 24 (in BSTR)",
      "QueryAddValue get 13 25 (in BSTR, out retval BSTR*)",
      "QueryAddValueI get 14 26 (in BSTR, out retval long*)",
      "Relations get 15 27 (in VyxQueryArtType, out retval IVyxQuery**)",
      "SharedState get 16 28 (out retval VyxSharedState*)",
      "SharedState put 16 29 (in VyxSharedState)",
      "SharedType get 17 30 (out retval VyxSharedType*)",
      "Shortcuts get 18 31 (out retval IVyxCollection**)",
      "SyncNeed get 19 32 (out retval VARIANT_BOOL*)",
      "Text get 20 33 (out retval BSTR*)",
      "Text put 20 34 (in BSTR)",
      "TextTransformed get 21 35 (in TextTransforming, out retval BSTR*)",
      "Theme get 22 36 (out retval IVyxTheme**)",
      "ThemeID get 23 37 (out retval long*)",
      "Title get 24 38 (out retval BSTR*)",
      "Title put 24 39 (in BSTR)",
      "Type get 25 40 (out retval VyxArticleType*)",
      "Value get 0 41 (in long, out retval BSTR*)",
      "Value put 0 42 (in long, in BSTR)",
      "ValueB get 26 43 (in long, out retval VARIANT_BOOL*)",
      "ValueB put 26 44 (in long, in VARIANT_BOOL)",
      "ValueD get 27 45 (in long, out retval DATE*)",
      "ValueD put 27 46 (in long, in DATE)",
      "ValueL get 28 47 (in long, out retval long*)",
      "ValueL put 28 48 (in long, in long)",
      "XML get 29 49 (out retval BSTR*)",
      "XML put 29 50 (in BSTR)",
      "BuildSearchIndex method 30 51 ()",
      "MoveLink method 31 52 (in BSTR)",
      "Update method 32 53 ()",
      "Update2 method 33 54 (in opt=0 ArticleUpdateType)",
      "Permissions get 34 55 (out retval IVyxCollection**)",
      "CopyPermissions method 35 56 (in long, in VyxArticleCopyPermType, in VyxPermissionType, in VyxFlowControlType)",
      "GetOthersPermission method 36 57 (out retval VyxPermissionType*)",
      "GetUserPermission method 37 58 (in long, out retval VyxPermissionType*)",
      "GrantPermission method 38 59 (in long, in VyxPermissionType)",
      "RemoveFullPermission method 39 60 (in long)",
      "RemovePermission method 40 61 (in long, in VyxPermissionType)",
      "CategoryAssMI get 41 62 (in long, out retval IVyxModifyInfo**)",
  }));
}

TEST_F(VyxTypeLib, FolderRoleAndDocumentMembersAreTheMemberTables) {
  // DISPIDs 2 and 14 do not occur, although the slots run on from 7 to 27. Closing these gaps
  // would renumber the members after them and break callers that have stored a DISPID.
  EXPECT_EQ(Rows("IVyxFolder"), (std::vector<std::string>{
      "Articles get 1 7 (in VyxQueryArtType, out retval IVyxCollection**)",
      "Children get 3 8 (out retval IVyxCollection**)",
      "HasChildren get 4 9 (out retval VARIANT_BOOL*)",
      "ID get 5 10 (out retval long*)",
      "ImpPresentFiles put 6 11 (in VARIANT_BOOL)",
      "ImpPresentFiles get 6 12 (out retval VARIANT_BOOL*)",
      "IsDisconPerm get 7 13 (out retval VARIANT_BOOL*)",
      "IsRoot get 8 14 (out retval VARIANT_BOOL*)",
      "Monitoring put 9 15 (in VARIANT_BOOL)",
      "Monitoring get 9 16 (out retval VARIANT_BOOL*)",
      "ParentID get 10 17 (out retval long*)",
      "Position get 11 18 (in long, out retval IVyxRect**)",
      "Query get 12 19 (out retval IVyxQuery**)",
      "View get 13 20 (out retval long*)",
      "View put 13 21 (in long)",
      "CopyPermissions method 15 22 (in VyxFolderCopyPermType)",
      "CopyPermissionsDiff method 16 23 (in VyxFolderCopyPermType, in IEnumerator*)",
      "Clone method 17 24 (in IVyxFolder*, out retval IVyxArticle**)",
      "Delete method 18 25 (in VARIANT_BOOL)",
      "MoveTo method 19 26 (in long, in long)",
      "Update method 20 27 ()",
  }));
  // ThemeID carries DISPID 24 but stands between Personal with 13 and Update with 15, so sorting
  // this interface by DISPID would move it behind Update and change both slots.
  EXPECT_EQ(Rows("IVyxRole"), (std::vector<std::string>{
      "AccountID get 1 7 (out retval long*)",
      "Alarm get 2 8 (out retval BSTR*)",
      "Alarm put 2 9 (in BSTR)",
      "Contact get 3 10 (out retval IVyxContact**)",
      "Description get 4 11 (out retval BSTR*)",
      "Description put 4 12 (in BSTR)",
      "GroupMembers get 5 13 (out retval IVyxCollection**)",
      "Icon get 6 14 (out retval long*)",
      "Icon put 6 15 (in long)",
      "ID get 7 16 (out retval long*)",
      "IsCatAdmin get 8 17 (out retval VARIANT_BOOL*)",
      "IsPublisher get 9 18 (out retval VARIANT_BOOL*)",
      "ModifyInfo get 10 19 (out retval IVyxModifyInfo**)",
      "Name get 11 20 (out retval BSTR*)",
      "Name put 11 21 (in BSTR)",
      "Notify get 12 22 (out retval BSTR*)",
      "Notify put 12 23 (in BSTR)",
      "Personal get 13 24 (out retval VyxRolePersonal*)",
      "ThemeID get 24 25 (out retval long*)",
      "Update method 15 26 ()",
  }));
  // MakeObsolete returns its number through a plain [out] parameter, not a return value, so a
  // late-bound caller has to pass a variable by reference to receive it. State takes a VyxDocState
  // and returns one too.
  EXPECT_EQ(Rows("IVyxDocument"), (std::vector<std::string>{
      "Changed get 1 7 (out retval VARIANT_BOOL*)",
      "CreateDate get 2 8 (out retval DATE*)",
      "Date get 3 9 (out retval DATE*)",
      "DocName get 4 10 (out retval BSTR*)",
      "DocName put 4 11 (in BSTR)",
      "ID get 5 12 (out retval long*)",
      "Link get 6 13 (out retval BSTR*)",
      "Link put 6 14 (in BSTR)",
      "MasterLoc get 7 15 (out retval VARIANT_BOOL*)",
      "MD5Server get 8 16 (out retval BSTR*)",
      "MD5Downl get 9 17 (out retval BSTR*)",
      "MD5Release get 10 18 (out retval BSTR*)",
      "ModifyInfo get 11 19 (out retval IVyxModifyInfo**)",
      "Ordered get 12 20 (out retval VARIANT_BOOL*)",
      "Ordered put 12 21 (in VARIANT_BOOL)",
      "PrevVersion get 13 22 (out retval IVyxDocument**)",
      "ServerDate get 14 23 (out retval DATE*)",
      "ServerSize get 15 24 (out retval long*)",
      "Size get 16 25 (out retval long*)",
      "State get 17 26 (in VyxDocState, out retval VyxDocState*)",
      "UploadIm get 18 27 (out retval VARIANT_BOOL*)",
      "UploadIm put 18 28 (in VARIANT_BOOL)",
      "Delete method 19 29 (in VARIANT_BOOL)",
      "InsertVer method 20 30 (in long)",
      "MakeObsolete method 21 31 (out long*)",
      "MarkBrokenLink method 22 32 (out retval VARIANT_BOOL*)",
  }));
}

// Rows of other interfaces where the tables depart from the plain rules: puts before
// gets, DISPID 0, skipped and out-of-order DISPIDs, defaults, [out] values.
TEST_F(VyxTypeLib, MembersThatDepartFromThePlainRules) {
  // Builds the interface's rows anew for each question and looks for an exact match, so a row with
  // any difference in slot, flags or spelling counts as absent. An unknown interface yields no
  // rows and so also answers false.
  auto has = [&](const std::string& iface, const std::string& row) {
    const std::vector<std::string> rows = Rows(iface);
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  // Some rows repeat members from the full tables above. For IVyxContact, IVyxCategory,
  // IVyxRepContext, IVyxTask and IVyxAbout these are the only member rows compared here; otherwise
  // the catalogue covers just their identity, flags and member count.
  const std::pair<const char*, const char*> rows[] = {
      {"IVyxArticle", "ExpiryDate put 3 10 (in DATE)"},
      {"IVyxArticle", "ExpiryDate get 3 11 (out retval DATE*)"},
      {"IVyxArticle", "Categories get 2 9 (in opt=0 CatType, out retval IVyxCollection**)"},
      {"IVyxArticle", "Value get 0 41 (in long, out retval BSTR*)"},
      {"IVyxArticle", "Value put 0 42 (in long, in BSTR)"},
      {"IVyxArticle", "Update2 method 33 54 (in opt=0 ArticleUpdateType)"},
      {"IVyxArticle", "CategoryAssMI get 41 62 (in long, out retval IVyxModifyInfo**)"},
      {"IVyxTheme", "Favorite put 7 14 (in VARIANT_BOOL)"},
      {"IVyxTheme", "Favorite get 7 15 (out retval VARIANT_BOOL*)"},
      {"IVyxTheme", "Flags put 8 16 (in GroupFlags)"},
      {"IVyxTheme", "Flags get 8 17 (out retval GroupFlags*)"},
      {"IVyxTheme", "Dirty get 5 11 (out retval VyxThemeDirty*)"},
      {"IVyxTheme", "SpecialArt put 24 39 (in SpecialArtType, in IVyxArticle*)"},
      {"IVyxTheme", "Update method 36 53 ()"},
      {"IVyxFolder", "ImpPresentFiles put 6 11 (in VARIANT_BOOL)"},
      {"IVyxFolder", "Monitoring put 9 15 (in VARIANT_BOOL)"},
      {"IVyxFolder", "Monitoring get 9 16 (out retval VARIANT_BOOL*)"},
      {"IVyxFolder", "Update method 20 27 ()"},
      {"IVyxRole", "Personal get 13 24 (out retval VyxRolePersonal*)"},
      {"IVyxRole", "ThemeID get 24 25 (out retval long*)"},
      {"IVyxRole", "Update method 15 26 ()"},
      {"IVyxContact", "Value get 0 8 (in long, out retval BSTR*)"},
      {"IVyxCategory", "Value put 0 25 (in long, in BSTR)"},
      {"IVyxDocument", "MakeObsolete method 21 31 (out long*)"},
      {"IVyxDocument", "State get 17 26 (in VyxDocState, out retval VyxDocState*)"},
      {"IVyxRepContext", "CSSResource get 4 10 (in opt=\"REPORT\" BSTR, out retval BSTR*)"},
      {"IVyxRepContext", "Document method 25 31 (in IDispatch*, out retval IVyxDocument**)"},
      {"IVyxTask", "Status put 9 24 (in VyxTaskStatus)"},
      {"IVyxAbout", "Version get 1 7 (out retval BSTR*)"},
  };
  for (const auto& [iface, row] : rows) EXPECT_TRUE(has(iface, row)) << iface << ": " << row;
}

TEST_F(VyxTypeLib, EnumerationsKeepTheirValues) {
  ITypeInfo* info = Info("VyxQueryArtType");
  ASSERT_NE(info, nullptr);
  std::map<std::string, long> values;
  TYPEATTR* a = nullptr;
  info->GetTypeAttr(&a);
  // An enumeration's members are described as constant variables, so they are counted by cVars and
  // each value is reached through lpvarValue. The value is copied into the map before the
  // description is released, since the variant belongs to it.
  for (UINT i = 0; i < a->cVars; ++i) {
    VARDESC* v = nullptr;
    info->GetVarDesc(i, &v);
    BSTR n = nullptr;
    UINT count = 0;
    info->GetNames(v->memid, &n, 1, &count);
    values[Narrow(n)] = v->lpvarValue->lVal;
    SysFreeString(n);
    info->ReleaseVarDesc(v);
  }
  info->ReleaseTypeAttr(a);
  long kinds = 0;
  // Uses at() so that a missing name throws and fails the test; operator[] would quietly add it
  // with value 0 and leave the sum short. There are 13 names here, and queryAllTypes, fixed below
  // as 0x1F7F8, has 13 bits set: 3 to 10 and 12 to 16.
  for (const char* k : {"queryComments", "queryFolders", "queryDocuments", "queryTasks", "queryEvents", "queryContacts",
                        "queryUrls", "queryEmails", "queryVOX", "queryMembers", "queryBusinessCases",
                        "queryBusinessTickets", "queryThemeShortCuts"})
    kinds |= values.at(k);
  EXPECT_EQ(values.at("queryAllTypes"), kinds);
  EXPECT_EQ(values.at("queryAllHidden"),
            values.at("queryHidden") | values.at("queryDeleted") | values.at("queryVersions") | values.at("queryExpired"));
  // The C++ enumerations are the same, and kept in 16 bits where a row stores 16 bits.
  static_assert(queryAllTypes == 0x1F7F8 && mdSyncAll == -1 && mdSyncAllDef == -1);
  static_assert(sizeof(VyxEntityType) == 2 && sizeof(VyxHiddenFlags) == 2 && sizeof(ThemeType) == 2);
  // The value -1 becomes all 32 bits set when taken as unsigned, so a mask test against mdSyncAll
  // matches every flag.
  static_assert(static_cast<unsigned>(mdSyncAll) == 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<long>(QelDataMan::fndTitle | QelDataMan::fndText), 768);

  // The two task enumerations are aliases of unnamed enumerations.
  ITypeInfo* alias = Info("VyxTaskStatus");
  ASSERT_NE(alias, nullptr);
  alias->GetTypeAttr(&a);
  EXPECT_EQ(a->typekind, TKIND_ALIAS);
  // Only with this VARTYPE does the description hold a reference to another type; the handle used
  // next shares its storage with other members and would be meaningless for a plain type.
  EXPECT_EQ(a->tdescAlias.vt, VT_USERDEFINED);
  ITypeInfo* target = nullptr;
  // The handle is read from the attributes, so they are released only after this call. The target
  // has no name to search for and does not go through Info, which is why it is released by hand at
  // the end.
  ASSERT_EQ(alias->GetRefTypeInfo(a->tdescAlias.hreftype, &target), S_OK);
  alias->ReleaseTypeAttr(a);
  target->GetTypeAttr(&a);
  EXPECT_EQ(a->typekind, TKIND_ENUM);
  EXPECT_EQ(a->cVars, 6);
  target->ReleaseTypeAttr(a);
  target->Release();
}

// Automation names are matched without regard to case, unlike the fixture's own Info, which
// compares exactly. The interface has to be named here as the library spells it, while its members
// may be written in any case.
TEST_F(VyxTypeLib, NamesAreFoundWithoutCase) {
  ITypeInfo* info = Info("IVyxArticle");
  ASSERT_NE(info, nullptr);
  const struct {
    const char16_t* name;
    DISPID id;
  } cases[] = {{u"Value", 0}, {u"VALUE", 0}, {u"title", 24}, {u"categoryassmi", 41}, {u"update2", 33}};
  for (const auto& c : cases) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    // Starts from a value no case expects. Two of the cases want 0, so a variable starting at 0
    // would pass even if the call never wrote to it.
    DISPID id = -99;
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(id, c.id);
  }
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"NoSuchMember")};
  DISPID id = 0;
  EXPECT_EQ(info->GetIDsOfNames(unknown, 1, &id), DISP_E_UNKNOWNNAME);
  // A failed lookup must also overwrite the output with DISPID_UNKNOWN, which is -1; the 0 it
  // starts from would otherwise look like the default member.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // A further name is a parameter's position.
  LPOLESTR withParam[] = {const_cast<LPOLESTR>(u"CopyPermissions"), const_cast<LPOLESTR>(u"permmask")};
  DISPID ids[2] = {};
  // The first name gives the member's DISPID, 35, and the second the zero-based place of the
  // parameter. The expected 2 is the third parameter of CopyPermissions, the one of type
  // VyxPermissionType in the table above.
  EXPECT_EQ(info->GetIDsOfNames(withParam, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 35);
  EXPECT_EQ(ids[1], 2);
}

TEST_F(VyxTypeLib, LoadingFailsForAModuleWithoutTables) {
  ITypeLib* lib = nullptr;
  // A failed load must report this code and leave the caller's pointer null, so that code which
  // releases only non-null pointers has nothing to release.
  EXPECT_EQ(LoadTypeLib(u"/nonexistent/folder/VyxMan.so", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(lib, nullptr);
}

}  // namespace

namespace {

// Type information of a server in a folder whose path is far longer than 260
// characters: no fixed limit.
TEST(VyxTypeLibPath, LoadsFromADeepFolder) {
  // KELMIR_ROOT must be set in the environment, since a std::string cannot be built from a null
  // pointer. The loop then adds 33 characters at a time until the path has at least 400, so the
  // total length grows while each folder name stays at 32 characters, well within usual limits for
  // a single name.
  std::string folder = std::string(std::getenv("KELMIR_ROOT")) + "/deep";
  while (folder.size() < 400) folder += "/a-folder-with-a-rather-long-name";
  std::filesystem::create_directories(folder);
  const std::filesystem::path server(KEL_VYXMAN_PATH);
  // Without an overwrite option copy_file throws if the target exists, so the root folder has to
  // be a new one for each run.
  std::filesystem::copy_file(server, folder + "/VyxMan.so");
  // The companion library is taken from the server's own folder and put beside the copy, so the
  // copied server has the same neighbour as in its usual place.
  std::filesystem::copy_file(server.parent_path() / "SarvineRes.so", folder + "/SarvineRes.so");
  const std::u16string path = kel::Utf8ToUtf16(folder + "/VyxMan.so");
  // Makes sure the test still tests something: if the folder were shortened, the load below would
  // pass without ever meeting a long path. The length counts UTF-16 units, as LoadTypeLib receives
  // them.
  ASSERT_GT(path.size(), 400u);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
  // The full count, the same as in the fixture's first test, shows that the whole library was read
  // from the copy; the lookup by IID then checks that its types can be found as well.
  EXPECT_EQ(lib->GetTypeInfoCount(), 83u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IVyxManager, &info), S_OK);
  if (info) info->Release();
  lib->Release();
}

}  // namespace
